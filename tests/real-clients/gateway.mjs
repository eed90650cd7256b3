// A stand-in for the Korvel gateway on loopback. It records what each request carries (method,
// path, the key from "Authorization: Bearer" or "x-api-key", the body's model). A request with a
// key it was given (`allowKey`) gets a real answer that says "ready": the model list, OpenAI's
// chat completions (streamed or not) and Responses API (streamed, as Codex asks), Anthropic's
// messages (streamed or not) and token count. Any other key gets 401, so a client stops after its
// first call.
import http from "node:http";
import zlib from "node:zlib";

const kMaxBody = 16 * 1024 * 1024;

function decodeBody(raw, encoding) {
  switch ((encoding || "").trim().toLowerCase()) {
    case "":
    case "identity":
      return raw;
    case "gzip":
      return zlib.gunzipSync(raw);
    case "deflate":
      return zlib.inflateSync(raw);
    case "br":
      return zlib.brotliDecompressSync(raw);
    case "zstd":
      if (typeof zlib.zstdDecompressSync === "function") return zlib.zstdDecompressSync(raw);
      throw new Error("zstd bodies need a newer Node.js");
    default:
      throw new Error(`unknown content-encoding ${encoding}`);
  }
}

function keyOf(headers) {
  const auth = headers.authorization;
  if (typeof auth === "string") {
    const match = /^Bearer\s+(.+)$/i.exec(auth.trim());
    if (match) return match[1];
  }
  const apiKey = headers["x-api-key"];
  return typeof apiKey === "string" ? apiKey : null;
}

function bodyOf(raw) {
  if (raw.length === 0) return null;
  try {
    return JSON.parse(raw.toString("utf8"));
  } catch {
    return null;
  }
}

function modelOf(body) {
  return body && typeof body.model === "string" ? body.model : null;
}

const ANSWER = "ready";

function sse(res, events) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "close" });
  for (const [name, data] of events) {
    if (name) res.write(`event: ${name}\n`);
    res.write(`data: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`);
  }
  res.end();
}

function chatCompletion(res, model, stream) {
  const base = { id: "chatcmpl-korvel", created: 0, model };
  const usage = { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 };
  if (!stream) {
    send(res, 200, {
      ...base,
      object: "chat.completion",
      choices: [{ index: 0, message: { role: "assistant", content: ANSWER }, finish_reason: "stop" }],
      usage,
    });
    return;
  }
  const chunk = (choices, extra = {}) => ["", { ...base, object: "chat.completion.chunk", choices, ...extra }];
  sse(res, [
    chunk([{ index: 0, delta: { role: "assistant", content: "" }, finish_reason: null }]),
    chunk([{ index: 0, delta: { content: ANSWER }, finish_reason: null }]),
    chunk([{ index: 0, delta: {}, finish_reason: "stop" }]),
    chunk([], { usage }),
    ["", "[DONE]"],
  ]);
}

function responses(res, model, stream) {
  const text = { type: "output_text", text: ANSWER, annotations: [] };
  const message = { id: "msg_korvel", type: "message", status: "completed", role: "assistant", content: [text] };
  const usage = {
    input_tokens: 1, input_tokens_details: { cached_tokens: 0 },
    output_tokens: 1, output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 2,
  };
  const response = (status, output) => ({
    id: "resp_korvel", object: "response", created_at: 0, status, model, output,
    ...(status === "completed" ? { usage } : {}),
  });
  if (!stream) {
    send(res, 200, response("completed", [message]));
    return;
  }
  const at = { item_id: message.id, output_index: 0, content_index: 0 };
  const events = [
    ["response.created", { type: "response.created", response: response("in_progress", []) }],
    ["response.in_progress", { type: "response.in_progress", response: response("in_progress", []) }],
    ["response.output_item.added", { type: "response.output_item.added", output_index: 0,
      item: { ...message, status: "in_progress", content: [] } }],
    ["response.content_part.added", { type: "response.content_part.added", ...at, part: { ...text, text: "" } }],
    ["response.output_text.delta", { type: "response.output_text.delta", ...at, delta: ANSWER }],
    ["response.output_text.done", { type: "response.output_text.done", ...at, text: ANSWER }],
    ["response.content_part.done", { type: "response.content_part.done", ...at, part: text }],
    ["response.output_item.done", { type: "response.output_item.done", output_index: 0, item: message }],
    ["response.completed", { type: "response.completed", response: response("completed", [message]) }],
  ];
  events.forEach(([, data], i) => { data.sequence_number = i; });
  sse(res, events);
}

function anthropicMessage(res, model, stream) {
  const message = {
    id: "msg_korvel", type: "message", role: "assistant", model,
    stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 },
  };
  if (!stream) {
    send(res, 200, { ...message, content: [{ type: "text", text: ANSWER }], stop_reason: "end_turn" });
    return;
  }
  sse(res, [
    ["message_start", { type: "message_start", message: { ...message, content: [], stop_reason: null } }],
    ["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }],
    ["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: ANSWER } }],
    ["content_block_stop", { type: "content_block_stop", index: 0 }],
    ["message_delta", { type: "message_delta", delta: { stop_reason: "end_turn", stop_sequence: null },
      usage: { output_tokens: 1 } }],
    ["message_stop", { type: "message_stop" }],
  ]);
}

// A real answer for a known key; false when the path is none of the gateway's.
function answer(req, res, body, models) {
  const path = (req.url || "").split("?")[0];
  const model = modelOf(body) ?? models[0] ?? "korvel";
  const stream = Boolean(body && body.stream);
  if (req.method === "GET" && /\/models\/?$/.test(path)) {
    send(res, 200, { object: "list", data: models.map((id) => ({ id, object: "model", created: 0, owned_by: "korvel" })) });
  } else if (req.method === "POST" && /\/chat\/completions$/.test(path)) {
    chatCompletion(res, model, stream);
  } else if (req.method === "POST" && /\/responses$/.test(path)) {
    responses(res, model, stream);
  } else if (req.method === "POST" && /\/messages\/count_tokens$/.test(path)) {
    send(res, 200, { input_tokens: 1 });
  } else if (req.method === "POST" && /\/messages$/.test(path)) {
    anthropicMessage(res, model, stream);
  } else {
    return false;
  }
  return true;
}

function send(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "content-type": "application/json",
    "content-length": Buffer.byteLength(text),
    connection: "close",
  });
  res.end(text);
}

// Resolves once the server listens on 127.0.0.1:port (0 picks a free port).
export async function startGateway({ port = 0 } = {}) {
  const requests = [];
  let models = [];
  // Each allowed key with the models listed to it: two clients may be tested at once.
  const keys = new Map();
  const server = http.createServer((req, res) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size <= kMaxBody) chunks.push(chunk);
    });
    req.on("end", () => {
      const record = {
        method: req.method,
        path: req.url,
        key: keyOf(req.headers),
        model: null,
        userAgent: req.headers["user-agent"] ?? null,
      };
      let body = null;
      try {
        body = bodyOf(decodeBody(Buffer.concat(chunks), req.headers["content-encoding"]));
        record.model = modelOf(body);
      } catch (error) {
        record.bodyError = String(error.message);
      }
      requests.push(record);
      const path = (req.url || "").split("?")[0];
      if (record.key && keys.has(record.key)) {
        const listed = keys.get(record.key).length > 0 ? keys.get(record.key) : models;
        if (!answer(req, res, body, listed)) send(res, 404, { error: { message: `No route ${path}` } });
        return;
      }
      // The model list is open to clients that ask before they send a key.
      if (req.method === "GET" && /\/models\/?$/.test(path) && !record.key) {
        const every = [...new Set([...models, ...[...keys.values()].flat()])];
        send(res, 200, {
          object: "list",
          data: every.map((id) => ({ id, object: "model", created: 0, owned_by: "korvel" })),
        });
        return;
      }
      // Anthropic's error shape on its messages path, OpenAI's elsewhere.
      send(
        res,
        401,
        /\/messages$/.test(path)
          ? { type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } }
          : { error: { message: "Invalid API key", type: "invalid_request_error", code: "invalid_api_key" } },
      );
    });
    req.on("error", () => res.destroy());
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return {
    port: server.address().port,
    requests,
    setModels(list) {
      models = [...list];
    },
    // Requests with this key get real answers from now on, its model list `list` (else the one
    // setModels gave).
    allowKey(key, list = []) {
      keys.set(key, [...list]);
    },
    clear() {
      requests.length = 0;
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// By hand: node gateway.mjs PORT [MODEL...] prints one JSON line per request, keys masked.
if (import.meta.url === `file://${process.argv[1]}`) {
  const gateway = await startGateway({ port: Number(process.argv[2] || 0) });
  gateway.setModels(process.argv.slice(3));
  const { maskKey } = await import("./mask.mjs");
  let shown = 0;
  setInterval(() => {
    while (shown < gateway.requests.length) {
      const r = gateway.requests[shown++];
      console.log(JSON.stringify({ ...r, key: maskKey(r.key) }));
    }
  }, 200);
  console.error(`gateway on 127.0.0.1:${gateway.port}`);
}
