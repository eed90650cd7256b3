// A stand-in for the Korvel gateway on loopback. It records what each request carries (method,
// path, the key from "Authorization: Bearer" or "x-api-key", the body's model) and refuses it
// with 401, so a client stops after its first call. GET .../models lists the expected model, for
// clients that ask which models exist before they send a prompt.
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

function modelOf(body) {
  if (body.length === 0) return null;
  try {
    const parsed = JSON.parse(body.toString("utf8"));
    return parsed && typeof parsed.model === "string" ? parsed.model : null;
  } catch {
    return null;
  }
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
      try {
        record.model = modelOf(decodeBody(Buffer.concat(chunks), req.headers["content-encoding"]));
      } catch (error) {
        record.bodyError = String(error.message);
      }
      requests.push(record);
      const path = (req.url || "").split("?")[0];
      if (req.method === "GET" && /\/models\/?$/.test(path)) {
        send(res, 200, {
          object: "list",
          data: models.map((id) => ({ id, object: "model", created: 0, owned_by: "korvel" })),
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
