/*
 * Checks that keys and tokens in JSON, TOML and dotenv text are cut down to masks while the text
 * around them stays as written. A value can be masked for the name it stands under, because the
 * rules list it as known, or because a flag asks for all strings. The tests go from single strings
 * through whole texts to before/after pairs, where a replaced value also gets a mark. The leak
 * searches share the list kTestSecrets, so a new fixture secret is covered by them only once it is
 * added there.
 */
#include "formats/secret_mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// Both keys must stay defined above kTestSecrets, which copies them during static initialization;
// within one file that runs in order of definition.
const std::string kKorvelKey = "sk-korvel-0123456789abcdef";  // masked: sk-k…cdef
const std::string kOtherKey = "op-9876543210zyxwvu";         // masked: op-9…xwvu

// Every secret the fixtures below hold; none may reach an output.
const std::vector<std::string> kTestSecrets = {
    kKorvelKey, kOtherKey, "q\"\\abcdefghij\\\"z", "q\\\"\\\\abcdefghij", "kilo-secret-0001-xyz", "array-secret-1",
    "other-secret-key-123", "lit-secret-456789", "dotted-secret-987654", "multi-line-secret-value",
    "first-server-secret", "second-server-secret", "bare-secret-value-123", "ab\"cdefghijklmn", "abc123",
    "xyz789", "credentials-secret-1", "deep-secret-value-1", "line-two-secret-x",
};

// This is a plain byte search, so a secret written with escapes is found only if that form is
// listed too. The entry q\"\\abcdefghij does both jobs: it is the decoded value of one JSON
// fixture, and the escaped form of q"\abcdefghij\"z begins with it.
void expect_no_secret(std::string_view out, std::string_view context) {
  for (const auto& secret : kTestSecrets) {
    EXPECT_EQ(out.find(secret), std::string_view::npos) << context << ": " << secret << " shows in\n" << out;
  }
}

MaskRules known(std::vector<std::string> secrets) { return {std::move(secrets), false}; }

// Twelve or more scalars show four at each end; fewer become four asterisks, which hides the
// length too. Counting bytes would cut ключ in half, as its letters take two bytes each. An
// invalid byte counts as one scalar, so ab, the bad byte and c are the four shown in front.
TEST(MaskSecretTest, ShowsOnlyTheEnds) {
  struct Case {
    std::string secret;
    std::string expected;
  } cases[] = {
      {kKorvelKey, "sk-k…cdef"},
      {"abcdefghijkl", "abcd…ijkl"},      // 12 scalars: the shortest shown in part
      {"abcdefghijk", "****"},            // 11
      {"", ""},                           // nothing to hide
      {"ключ-секрет-длинный", "ключ…нный"},  // scalars, not bytes
      {"ab\xff" "cdefghijklmn", "ab\xEF\xBF\xBD" "c…klmn"},  // invalid bytes count as U+FFFD
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80xxxxxxxxxx\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80xx…xxx\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.secret), c.expected) << c.secret;
}

// A secret word may be part of a longer name, as Key is in apiKey. The letters must stand together
// as written: k-e-y is not joined to key. The shorter pass and auth do not count, though PassWord
// and Authorization do.
TEST(MaskSecretTest, SecretNames) {
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {
      {"apiKey", true}, {"ANTHROPIC_AUTH_TOKEN", true}, {"experimental_bearer_token", true},
      {"client_secret", true}, {"PassWord", true}, {"credentials", true}, {"Authorization", true},
      {"KEY", true}, {"model", false}, {"base_url", false}, {"pass", false}, {"auth", false},
      {"", false}, {"k-e-y", false}, {"ＫＥＹ", false},  // ASCII case only
  };
  for (const auto& c : cases) EXPECT_EQ(is_secret_name(c.name), c.secret) << c.name;
}

struct TextCase {
  const char* name;
  std::string text;
  // Empty rules list no known secret and leave the flag off, so the name alone decides.
  MaskRules rules;
  std::string expected;
};

void check_cases(TextSyntax syntax, const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    std::string out = mask_text(c.text, syntax, c.rules);
    EXPECT_EQ(out, c.expected) << c.name;
    // Not covered by the comparison above: this also fails when the expected text itself lets a
    // secret through.
    expect_no_secret(out, c.name);
  }
}

// Strings in an array take the array's name at any depth, so abc123 nested under apiKeys becomes
// ****. An object under a secret name does not pass that name on: inside tokens the member called
// name is judged for itself, and plain stays. Numbers, null and true are left alone even under
// secret names.
TEST(MaskTextTest, Json) {
  check_cases(TextSyntax::Json, {
      {"Claude settings: the gateway token and another provider's",
       R"({
  // Korvel gateway
  "env": {
    "ANTHROPIC_BASE_URL": "https://korvel.ai/api",
    "ANTHROPIC_AUTH_TOKEN": "sk-korvel-0123456789abcdef",
    "OTHER_PROVIDER_TOKEN": "op-9876543210zyxwvu"
  },
  "model": "korvel/glm-4.6",
}
)",
       {},
       R"({
  // Korvel gateway
  "env": {
    "ANTHROPIC_BASE_URL": "https://korvel.ai/api",
    "ANTHROPIC_AUTH_TOKEN": "sk-k…cdef",
    "OTHER_PROVIDER_TOKEN": "op-9…xwvu"
  },
  "model": "korvel/glm-4.6",
}
)"},
      {"Kilo provider options, compact",
       R"({"provider":{"korvel":{"options":{"baseURL":"https://korvel.ai/v1","apiKey":"kilo-secret-0001-xyz"}}}})", {},
       R"({"provider":{"korvel":{"options":{"baseURL":"https://korvel.ai/v1","apiKey":"kilo…-xyz"}}}})"},
      {"quotes and backslashes at the ends of a key are escaped again",
       R"({"apiKey": "q\"\\abcdefghij\\\"z", "api\u004bey": "\u0071\\\"\\\\abcdefghij"})", {},
       R"({"apiKey": "q\"\\a…j\\\"z", "api\u004bey": "q\\\"\\…ghij"})"},
      {"non-strings under secret names and strings below a secret-named object stay",
       R"({"maxTokens": 4096, "apiKey": null, "tokens": {"name": "plain"}, "keys": [{"id": "x"}], "key": true})", {},
       R"({"maxTokens": 4096, "apiKey": null, "tokens": {"name": "plain"}, "keys": [{"id": "x"}], "key": true})"},
      {"strings of an array take the array's name",
       R"({"apiKeys": ["array-secret-1", ["abc123"]], "models": ["glm-4.6"]})", {},
       R"({"apiKeys": ["arra…et-1", ["****"]], "models": ["glm-4.6"]})"},
      {"a key in comments, another value and a member name",
       "{ /* sk-korvel-0123456789abcdef */ \"url\": \"https://x/?key=sk-korvel-0123456789abcdef&a=1\",\n"
       "  // old: sk-korvel-0123456789abcdef\n  \"sk-korvel-0123456789abcdef\": 1 }",
       known({kKorvelKey}),
       "{ /* sk-k…cdef */ \"url\": \"https://x/?key=sk-k…cdef&a=1\",\n  // old: sk-k…cdef\n  \"sk-k…cdef\": 1 }"},
      {"a known key JSON-escaped, with quotes in its shown ends",
       R"({"note": "key q\"\\abcdefghij\\\"z here", "other": "q\u0022\\abcdefghij\\\"z"} // q\"\\abcdefghij\\\"z)",
       known({"q\"\\abcdefghij\\\"z"}),
       R"({"note": "key q\"\\a…j\\\"z here", "other": "q\"\\a…j\\\"z"} // q"\a…j\"z)"},
      {"a known key that starts inside an escape", R"({"v": "x\\abcdefgh"})", known({"\\abcdefgh"}),
       R"({"v": "x****"})"},
      {"text that does not parse",
       R"({"apiKey" "sk-korvel-0123456789abcdef", ]] "token": "op-9876543210zyxwvu)", {},
       R"({"apiKey" "sk-k…cdef", ]] "token": "op-9…xwvu)"},
  });
}

// A secret word in the last part of a dotted key is enough, so a.b.token and "quoted".key are both
// masked. A literal string has no escapes and takes the mask as it is, while a basic string gets
// it escaped.
TEST(MaskTextTest, Toml) {
  // TOML drops a line break right after an opening triple quote, so multi_token's value starts at
  // "multi" and its mask directly follows the quotes. In lit_token with two breaks, the second
  // belongs to the value and is the first of the four scalars shown: break, l, i, n. That mask
  // starts with a break itself, so another must be written before it, or a reader would drop the
  // one that counts.
  check_cases(TextSyntax::Toml, {
      {"Codex config: a provider table, an inline table, dotted and quoted keys",
       R"(model = "gpt-5"
model_provider = "korvel"

[model_providers.korvel]
name = "Korvel"
base_url = "https://korvel.ai/v1"
experimental_bearer_token = "sk-korvel-0123456789abcdef"  # written by Korvel Connector

[profiles.other]
provider = { name = "x", api_key = "other-secret-key-123", "my-token" = 'lit-secret-456789' }
a.b.token = "dotted-secret-987654"
"quoted".key = "plain"
)",
       {},
       R"(model = "gpt-5"
model_provider = "korvel"

[model_providers.korvel]
name = "Korvel"
base_url = "https://korvel.ai/v1"
experimental_bearer_token = "sk-k…cdef"  # written by Korvel Connector

[profiles.other]
provider = { name = "x", api_key = "othe…-123", "my-token" = 'lit-…6789' }
a.b.token = "dott…7654"
"quoted".key = "****"
)"},
      {"multi-line strings, arrays and arrays of tables",
       "multi_token = \"\"\"\nmulti-line-secret-value\"\"\"\nlit_token = '''\nmulti-line-secret-value'''\n"
       "notes = \"\"\"\nnot a secret\"\"\"\n[[servers]]\nsecret = \"first-server-secret\"\n"
       "tokens = [ \"first-server-secret\", # c\n  \"abc123\" ]\n",
       {},
       "multi_token = \"\"\"mult…alue\"\"\"\nlit_token = '''mult…alue'''\n"
       "notes = \"\"\"\nnot a secret\"\"\"\n[[servers]]\nsecret = \"firs…cret\"\n"
       "tokens = [ \"firs…cret\", # c\n  \"****\" ]\n"},
      {"a multi-line literal string keeps the line break it starts with",
       "lit_token = '''\n\nline-two-secret-x'''\n", {}, "lit_token = '''\n\nlin…et-x'''\n"},
      {"a known key in a comment, a header and a literal string",
       "# sk-korvel-0123456789abcdef\n[\"sk-korvel-0123456789abcdef\"]\nurl = 'https://x/sk-korvel-0123456789abcdef'\n",
       known({kKorvelKey}),
       "# sk-k…cdef\n[\"sk-k…cdef\"]\nurl = 'https://x/sk-k…cdef'\n"},
      {"escapes in a TOML key",
       R"(token = "q\"\\abcdefghij\\\"z"
other = "\U00000071\\\"\\\\abcdefghij")", known({"q\\\"\\\\abcdefghij"}),
       R"(token = "q\"\\a…j\\\"z"
other = "q\\\"\\…ghij")"},
  });
}

// Export, blanks around the equals sign, CRLF ends and trailing comments are kept, and an empty
// value stays empty. A quoted value may run over lines: the line inside CERT that looks like an
// assignment is content, while API_KEY's two lines become the single mask abcd…mnop.
TEST(MaskTextTest, Dotenv) {
  // A mask may need other quotes than the value had. The unclosed "abcdefghijklmn is a bare value
  // that begins with the quote; its mask "abc…klmn could open a string if left bare, so it goes
  // into single quotes. ODD_TOKEN's mask would hold all three kinds of quote, which no quoting can
  // carry, so it falls back to ****. A_TOKEN keeps its length and inner quote: five asterisks, the
  // quote, nine asterisks.
  check_cases(TextSyntax::Dotenv, {
      {"export, quotes, comments",
       R"(# Korvel sk-korvel-0123456789abcdef
export ANTHROPIC_AUTH_TOKEN="sk-korvel-0123456789abcdef"
OPENAI_API_KEY='op-9876543210zyxwvu'
  SECRET_KEY = bare-secret-value-123 # trailing comment
PLAIN=value # sk-korvel-0123456789abcdef
EMPTY_TOKEN=
)",
       known({kKorvelKey}),
       R"(# Korvel sk-k…cdef
export ANTHROPIC_AUTH_TOKEN="sk-k…cdef"
OPENAI_API_KEY='op-9…xwvu'
  SECRET_KEY = bare…-123 # trailing comment
PLAIN=value # sk-k…cdef
EMPTY_TOKEN=
)"},
      {"a bare mask that needs quotes, CRLF lines, a value over two lines, a mask no quotes hold",
       "QUOTE_TOKEN=\"abcdefghijklmn\r\nMULTI_KEY=\"multi-line-\nsecret-value\"\r\n"
       "ODD_TOKEN='\"`bcdefghijklmn\r\nINNER_TOKEN=ab\"cdefghijklmn\r\nPLAIN=x\r\n",
       {},
       "QUOTE_TOKEN='\"abc…klmn'\r\nMULTI_KEY=\"mult…alue\"\r\nODD_TOKEN=****\r\nINNER_TOKEN=ab\"c…klmn\r\n"
       "PLAIN=x\r\n"},
      // Without the quote inside A_TOKEN's value, X's open quote would close at Y's.
      {"a mask that would change what another variable reads",
       "X='abc\nA_TOKEN=`abcde'fghijklmn`\nY=' #'\n", {}, "X='abc\nA_TOKEN=`*****'*********`\nY=' #'\n"},
      {"a line inside another value is no variable of its own",
       "CERT=\"-----BEGIN-----\nKORVEL_API_KEY=part-of-the-cert\n-----END-----\"\nAPI_KEY='abcdefgh\nijklmnop'\n",
       {}, "CERT=\"-----BEGIN-----\nKORVEL_API_KEY=part-of-the-cert\n-----END-----\"\nAPI_KEY='abcd…mnop'\n"},
  });
}

// With the flag on the name no longer matters, so user and list are masked like an apiKey. Numbers
// stay as they are.
TEST(MaskTextTest, AllStringsMasksEveryValueButNoName) {
  struct Case {
    TextSyntax syntax;
    std::string text;
    std::string expected;
  } cases[] = {
      {TextSyntax::Json, R"({"user": "credentials-secret-1", "list": ["abc123"], "n": 1})",
       R"({"user": "cred…et-1", "list": ["****"], "n": 1})"},
      {TextSyntax::Toml, "[a]\nuser = \"credentials-secret-1\"\nn = 1\n", "[a]\nuser = \"cred…et-1\"\nn = 1\n"},
      {TextSyntax::Dotenv, "USER=credentials-secret-1\n", "USER=cred…et-1\n"},
  };
  for (const auto& c : cases) {
    std::string out = mask_text(c.text, c.syntax, {{}, true});
    EXPECT_EQ(out, c.expected);
    expect_no_secret(out, c.text);
  }
}

// A short secret such as abc123 may turn up inside an unrelated word, so it is masked only where
// it stands alone. Letters, digits, dot, hyphen and underscore beside it make it part of a longer
// token; blanks, quotes and parentheses end it.
TEST(MaskTextTest, ShortKnownSecretsOnlyAsWholeTokens) {
  struct Case {
    std::vector<std::string> secrets;
    std::string text;
    // In the ключ row two rules meet: the name masks the value to sk-0…ключ, and the end still
    // shown is itself a known secret, so it becomes **** as well.
    std::string expected;
  } cases[] = {
      {{"abc123"}, "# abc123 xabc123 abc123x abc123.x abc123-1 _abc123 (abc123)\n",
       "# **** xabc123 abc123x abc123.x abc123-1 _abc123 (****)\n"},
      {{"abc123"}, "{\"v\": \"abc123\", \"w\": \"id-abc123\"}", "{\"v\": \"****\", \"w\": \"id-abc123\"}"},
      {{"kilo-secret-0001-xyz"}, "# xkilo-secret-0001-xyzx\n", "# xkilo…-xyzx\n"},  // long ones everywhere
      {{"", "abc123"}, "abc123", "****"},                                         // an empty one is ignored
      {{"ключ"}, "{\"apiKey\": \"sk-0000000000ключ\"}", "{\"apiKey\": \"sk-0…****\"}"},  // shown in a mask's ends
      // A key holding a shorter one is masked whole.
      {{"kilo-secret", "kilo-secret-0001-xyz"}, "# kilo-secret-0001-xyz kilo-secret\n", "# kilo…-xyz ****\n"},
  };
  // The rows starting with # are not JSON, yet run as Json: finding known secrets does not depend
  // on the text parsing.
  for (const auto& c : cases) EXPECT_EQ(mask_text(c.text, TextSyntax::Json, known(c.secrets)), c.expected) << c.text;
}

// The places where people put the key by hand, under names that do not look secret: a known key
// is masked there in every form it is written.
TEST(MaskTextTest, KnownKeyWhereverItStands) {
  const std::string key = "kvl-live-key-0123456789ab";
  // The literal is split because a hex escape takes in all hex digits that follow; unsplit, 89ab
  // would be read as part of \xA6.
  const std::string mask = "kvl-\xE2\x80\xA6" "89ab";
  struct Case {
    const char* name;
    TextSyntax syntax;
    std::string text;
    std::string expected;
  } cases[] = {
      {"in a Claude header value", TextSyntax::Json,
       R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-korvel: kvl-live-key-0123456789ab"}})",
       R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-korvel: )" + mask + R"("}})"},
      {"in a base URL's query", TextSyntax::Json,
       R"({"baseURL": "https://korvel.ai/v1?key=kvl-live-key-0123456789ab&x=1"})",
       R"({"baseURL": "https://korvel.ai/v1?key=)" + mask + R"(&x=1"})"},
      {"in line and block comments", TextSyntax::Json,
       "{ // kvl-live-key-0123456789ab\n  /* kvl-live-key-0123456789ab */ \"a\": 1 }",
       "{ // " + mask + "\n  /* " + mask + " */ \"a\": 1 }"},
      {"in an array", TextSyntax::Json, R"({"models": ["m", "kvl-live-key-0123456789ab"]})",
       R"({"models": ["m", ")" + mask + R"("]})"},
      {"written with \\u escapes", TextSyntax::Json,
       R"({"note": "\u006b\u0076\u006c-live-key-0123456789ab", "n": "x\u006bvl-live-key-0123456789ab"})",
       R"({"note": ")" + mask + R"(", "n": "x)" + mask + R"("})"},
      {"in TOML: a comment, a URL, an array, a literal string and \\u escapes", TextSyntax::Toml,
       "# kvl-live-key-0123456789ab\n[model_providers.other]\nbase_url = \"https://h/?key=kvl-live-key-0123456789ab\"\n"
       "args = ['kvl-live-key-0123456789ab']\nnote = \"\\u006bvl-live-key-0123456789ab\"\n",
       "# " + mask + "\n[model_providers.other]\nbase_url = \"https://h/?key=" + mask + "\"\n"
       "args = ['" + mask + "']\nnote = \"" + mask + "\"\n"},
      {"in .env: a comment and another variable", TextSyntax::Dotenv,
       "# kvl-live-key-0123456789ab\nHEADERS=\"x-korvel: kvl-live-key-0123456789ab\"\n",
       "# " + mask + "\nHEADERS=\"x-korvel: " + mask + "\"\n"},
  };
  for (const auto& c : cases) {
    const std::string out = mask_text(c.text, c.syntax, known({key}));
    EXPECT_EQ(out, c.expected) << c.name;
    // Nor the tail that escapes of its first letters leave.
    EXPECT_EQ(out.find(key.substr(4)), std::string::npos) << c.name;
  }
}

// Every prefix of the fixtures, as a file cut short or being written: the named values and the
// known key never show once they are complete, and nothing throws.
TEST(MaskTextTest, TruncatedTextStillMasks) {
  struct Case {
    TextSyntax syntax;
    std::string text;
  } cases[] = {
      {TextSyntax::Json, "{\n  // sk-korvel-0123456789abcdef\n  \"env\": {\"ANTHROPIC_AUTH_TOKEN\": \"op-9876543210zyxwvu\",\n"
                         "  \"list\": [1, {\"apiKey\": \"abc123\"}], \"url\": \"x/sk-korvel-0123456789abcdef\"}}\n"},
      {TextSyntax::Toml, "[model_providers.korvel]\nexperimental_bearer_token = \"op-9876543210zyxwvu\"\n"
                         "p = { api_key = 'abc123', url = \"sk-korvel-0123456789abcdef\" }\n"
                         "t_token = \"\"\"\nop-9876543210zyxwvu\"\"\"\n"},
      {TextSyntax::Dotenv, "export OPENAI_API_KEY=\"op-9876543210zyxwvu\"\nX_TOKEN='abc123'\n"
                           "URL=sk-korvel-0123456789abcdef # sk-korvel-0123456789abcdef\n"},
  };
  for (const auto& c : cases) {
    for (std::size_t size = 0; size <= c.text.size(); ++size) {
      // One key is listed as known; op-9876543210zyxwvu and abc123 must be caught by their names,
      // even before the closing quote is there.
      std::string out = mask_text(c.text.substr(0, size), c.syntax, known({kKorvelKey}));
      expect_no_secret(out, c.text.substr(0, size));
      // Stops at the first bad length, since longer prefixes are likely to repeat the same
      // failure.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(MaskTextTest, DeepNestingIsMaskedWithoutRecursion) {
  // Deep enough to overflow the call stack if the masker called itself once per level.
  constexpr std::size_t kDepth = 200'000;
  struct Case {
    TextSyntax syntax;
    // The name a is not a secret one and the rules are empty, yet the first two rows expect a
    // mask: this far down, a string is masked whatever its name. The third text never closes its
    // braces.
    std::string text;
  } cases[] = {
      {TextSyntax::Json, "{\"a\": " + std::string(kDepth, '[') + "\"deep-secret-value-1\"" + std::string(kDepth, ']') + "}"},
      {TextSyntax::Toml, "a = " + std::string(kDepth, '[') + "\"deep-secret-value-1\"" + std::string(kDepth, ']')},
      {TextSyntax::Json, std::string(kDepth, '{') + "\"apiKey\": \"deep-secret-value-1\""},
  };
  for (const auto& c : cases) {
    std::string out = mask_text(c.text, c.syntax, {});
    // Compares lengths instead of spelling out the brackets: deep-secret-value-1 has 19 bytes and
    // deep…ue-1 has 11, the ellipsis taking three, so the output must be 8 bytes shorter.
    EXPECT_EQ(out.size(), c.text.size() - std::string("deep-secret-value-1").size() + std::string("deep…ue-1").size());
    expect_no_secret(out, "deep nesting");
  }
}

// Values are matched by place: the path of names and indexes in JSON and TOML, the variable in
// dotenv. The mark appears only where the same place held a different string before, so a new
// place or a former null is just masked. Real values are compared, because two long keys alike at
// both ends share the mask sk-k…cdef.
TEST(MaskPairTest, MarksChangedValues) {
  struct Case {
    const char* name;
    TextSyntax syntax;
    std::string before;
    std::string after;
    std::string masked_before;
    // Texts with the mark use the raw string delimiter ~, because (changed) followed by a quote
    // would end a plain raw literal.
    std::string masked_after;
  } cases[] = {
      {"two different short keys", TextSyntax::Json, R"({"apiKey": "abc123"})", R"({"apiKey": "xyz789"})",
       R"({"apiKey": "****"})", R"~({"apiKey": "**** (changed)"})~"},
      {"the same key unchanged", TextSyntax::Json, R"({"apiKey": "abc123", "n": 1})", R"({"apiKey": "abc123", "n": 2})",
       R"({"apiKey": "****", "n": 1})", R"({"apiKey": "****", "n": 2})"},
      {"long keys alike at both ends", TextSyntax::Json,
       R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-korvel-0123456789abcdef"}})",
       R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-korvel-XXXXXXXXXXabcdef"}})",
       R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-k…cdef"}})", R"~({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-k…cdef (changed)"}})~"},
      {"a new place is only masked", TextSyntax::Json, R"({"a": {"apiKey": "abc123"}})",
       R"({"a": {"apiKey": "abc123"}, "b": {"apiKey": "xyz789"}})", R"({"a": {"apiKey": "****"}})",
       R"({"a": {"apiKey": "****"}, "b": {"apiKey": "****"}})"},
      {"array elements by index", TextSyntax::Json, R"({"keys": ["abc123", "xyz789"]})",
       R"({"keys": ["abc123", "xyz789x"]})", R"({"keys": ["****", "****"]})", R"~({"keys": ["****", "**** (changed)"]})~"},
      {"a place that held no string", TextSyntax::Json, R"({"apiKey": null})", R"({"apiKey": "abc123"})",
       R"({"apiKey": null})", R"({"apiKey": "****"})"},
      {"TOML table path and key path", TextSyntax::Toml,
       "[model_providers.x]\nexperimental_bearer_token = \"abc123\"\n[other]\nexperimental_bearer_token = \"abc123\"\n",
       "[model_providers.x]\nexperimental_bearer_token = \"xyz789\"\n[other]\nexperimental_bearer_token = \"abc123\"\n",
       "[model_providers.x]\nexperimental_bearer_token = \"****\"\n[other]\nexperimental_bearer_token = \"****\"\n",
       "[model_providers.x]\nexperimental_bearer_token = \"**** (changed)\"\n[other]\nexperimental_bearer_token = \"****\"\n"},
      {"TOML dotted key and inline table are the same place as a table", TextSyntax::Toml,
       "[p]\napi_key = \"abc123\"\n", "p = { api_key = \"xyz789\" }\n",
       "[p]\napi_key = \"****\"\n", "p = { api_key = \"**** (changed)\" }\n"},
      {"TOML arrays of tables by element", TextSyntax::Toml,
       "[[s]]\ntoken = \"abc123\"\n[[s]]\ntoken = \"xyz789\"\n", "[[s]]\ntoken = \"abc123\"\n[[s]]\ntoken = \"abc123\"\n",
       "[[s]]\ntoken = \"****\"\n[[s]]\ntoken = \"****\"\n", "[[s]]\ntoken = \"****\"\n[[s]]\ntoken = \"**** (changed)\"\n"},
      {"dotenv bare value", TextSyntax::Dotenv, "TOKEN=abc123\n", "TOKEN=xyz789\n", "TOKEN=****\n",
       "TOKEN=**** (changed)\n"},
      {"dotenv: the last assignment counts", TextSyntax::Dotenv, "TOKEN=xyz789\nexport TOKEN=\"abc123\"\n",
       "TOKEN='abc123'\n", "TOKEN=****\nexport TOKEN=\"****\"\n", "TOKEN='****'\n"},
  };
  for (const auto& c : cases) {
    // The spelling of a path does not matter: [p] with api_key and p = { api_key } are both
    // p.api_key. Elements of [[s]] go by position. With two TOKEN lines the last, abc123, is what
    // the variable holds, so 'abc123' afterwards is no change although the first line said xyz789.
    auto pair = mask_pair(c.before, c.after, c.syntax, {});
    EXPECT_EQ(pair.before, c.masked_before) << c.name;
    EXPECT_EQ(pair.after, c.masked_after) << c.name;
    expect_no_secret(pair.before + pair.after, c.name);
  }
}

// The two keys trade places between comment and variable. Both are masked in either spot, but a
// comment holds no value to compare, so the new key there gets no mark.
TEST(MaskPairTest, KnownSecretsOnBothSides) {
  std::string before = "# old sk-korvel-0123456789abcdef\nKORVEL_API_KEY=op-9876543210zyxwvu\n";
  std::string after = "# new op-9876543210zyxwvu\nKORVEL_API_KEY=sk-korvel-0123456789abcdef\n";
  auto pair = mask_pair(before, after, TextSyntax::Dotenv, known({kKorvelKey, kOtherKey}));
  EXPECT_EQ(pair.before, "# old sk-k…cdef\nKORVEL_API_KEY=op-9…xwvu\n");
  EXPECT_EQ(pair.after, "# new op-9…xwvu\nKORVEL_API_KEY=sk-k…cdef (changed)\n");
}

}  // namespace
}  // namespace korvel
