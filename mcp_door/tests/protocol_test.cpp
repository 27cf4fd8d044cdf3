// The MCP layer line by line: initialisation and the revisions it answers, the tools list, a
// tool call's two forms and error flag, the JSON-RPC errors, what is never answered, a result
// that fails its own schema, and the check of that schema shape.
#include <gtest/gtest.h>

#include <sstream>

#include "mcp_door/seal_door/core/json_text.h"
#include "mcp_door/seal_door/protocol/record_schema.h"
#include "mcp_door/seal_door/protocol/schema_check.h"
#include "mcp_door/seal_door/protocol/server.h"

namespace door_testing {
namespace {

using namespace door::protocol;
using nlohmann::json;
using nlohmann::ordered_json;

// One field list serves both the server's tool and the schema tests, so a change here also changes
// the exact schema text expected further down. The refused field is the one a tool call's error
// flag follows.
const std::vector<Field> RECORD = {
    {"refused", FieldType::boolean, "on a refusal"},
    {"count", FieldType::integer, "how many"},
    {"rows", FieldType::records, "the rows", {{"row_id", FieldType::integer, "a row"}}},
};

// A server with one tool, whose handler chooses its behaviour from the arguments: "fail" throws,
// "echo" gives a refusal, and anything else returns answer_with.
class ServerTest : public ::testing::Test {
 protected:
  // The handler reads this through the fixture at each call, so a test can change the next result
  // without building another server. It and notes are declared before server, so they are built
  // first and outlive the callbacks that use them.
  ordered_json answer_with = ordered_json{{"count", 3}};
  std::vector<std::string> notes;
  Server server{ServerIdentity{"door", "1.0", "read me"},
                {ToolDefinition{"count", "Count", "counts", ordered_json{{"type", "object"}}, record_schema(RECORD),
                                ToolHints{.read_only = true}}},
                [this](const std::string&, const json& arguments) -> ordered_json {
                  if (arguments.contains("fail")) throw std::runtime_error("a disk went away");
                  // The echo member is not in RECORD. The result still passes the output schema,
                  // because that schema allows additional properties.
                  if (arguments.contains("echo")) return ordered_json{{"refused", true}, {"echo", arguments["echo"]}};
                  return answer_with;
                },
                [this](const std::string& line) { notes.push_back(line); }};

  // Gives JSON null when the server has no answer, which is how the tables below tell silence from
  // an error. A reply must hold no newline, since messages are parted by line ends and a newline
  // inside one would cut it in two.
  json ask(const std::string& line) {
    const auto reply = server.answer(line);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->find('\n'), std::string::npos);
    return json::parse(*reply);
  }
  // Builds a well-formed request. Its dump throws on bytes that are not UTF-8 and would respell
  // unusual numbers, so the tests of those cases write their lines by hand.
  json request(const std::string& method, const json& params = json::object(), const json& id = 1) {
    return ask(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
  }
};

TEST_F(ServerTest, InitializeAnswersARevisionItSpeaksAndElseItsNewest) {
  // A revision that is too old, one from the future, a null and a number are all answered with
  // 2025-11-25 and not with an error. Only 2025-06-18 shows the asked revision coming back when it
  // is not the newest.
  for (const auto& [asked, answered] : std::vector<std::pair<json, std::string>>{{"2025-06-18", "2025-06-18"},
                                                                                 {"2025-11-25", "2025-11-25"},
                                                                                 {"2024-11-05", "2025-11-25"},
                                                                                 {"2099-01-01", "2025-11-25"},
                                                                                 {nullptr, "2025-11-25"},
                                                                                 {42, "2025-11-25"}}) {
    const json reply = request("initialize", {{"protocolVersion", asked}, {"capabilities", json::object()}});
    EXPECT_EQ(reply["result"]["protocolVersion"], answered) << asked;
    EXPECT_EQ(reply["result"]["serverInfo"], (json{{"name", "door"}, {"version", "1.0"}}));
    EXPECT_EQ(reply["result"]["instructions"], "read me");
    EXPECT_EQ(reply["result"]["capabilities"], (json{{"tools", {{"listChanged", false}}}}));
  }
  EXPECT_EQ(request("ping", json::object(), "p")["result"], json::object());
  EXPECT_EQ(request("ping", json::object(), "p")["id"], "p");
}

TEST_F(ServerTest, ToolsListCarriesTitlesHintsAndSchemas) {
  const json tools = request("tools/list")["result"]["tools"];
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0]["name"], "count");
  EXPECT_EQ(tools[0]["title"], "Count");
  // The tool sets read_only alone, yet all the hints are written out. An absent destructiveHint or
  // openWorldHint is read by clients as true, so leaving out the false ones would change their
  // meaning.
  EXPECT_EQ(tools[0]["annotations"], (json{{"title", "Count"},
                                           {"readOnlyHint", true},
                                           {"destructiveHint", false},
                                           {"idempotentHint", false},
                                           {"openWorldHint", false}}));
  EXPECT_EQ(tools[0]["outputSchema"]["additionalProperties"], true);
}

TEST_F(ServerTest, AResultComesAsStructuredContentAndTheSameTextFlaggedOnlyOnARefusal) {
  json result = request("tools/call", {{"name", "count"}})["result"];
  EXPECT_EQ(result["structuredContent"], (json{{"count", 3}}));
  // The text form is the same record indented by two spaces. The comparison is of the exact text,
  // so a change of indentation fails here.
  EXPECT_EQ(result["content"], (json::array({{{"type", "text"}, {"text", "{\n  \"count\": 3\n}"}}})));
  EXPECT_EQ(result["isError"], false);
  result = request("tools/call", {{"name", "count"}, {"arguments", {{"echo", "caf\u00e9"}}}})["result"];
  EXPECT_EQ(result["isError"], true);
  const std::string text = result["content"][0]["text"];
  EXPECT_EQ(json::parse(text), result["structuredContent"]);
  EXPECT_NE(text.find("caf\\u00e9"), std::string::npos) << text;
  // The error flag follows the value of refused and not its presence, so a record that says false
  // is an ordinary result.
  answer_with = ordered_json{{"refused", false}, {"count", 1}};
  EXPECT_EQ(request("tools/call", {{"name", "count"}})["result"]["isError"], false);
}

TEST_F(ServerTest, AFailureThatIsNoRefusalIsAnInternalErrorAndServingGoesOn) {
  // The handler's exception becomes a JSON-RPC error in place of a tool result with isError set,
  // and one line goes to the notes.
  json reply = request("tools/call", {{"name", "count"}, {"arguments", {{"fail", true}}}});
  EXPECT_EQ(reply["error"]["code"], INTERNAL_ERROR);
  EXPECT_FALSE(reply.contains("result"));
  EXPECT_EQ(notes.size(), 1u);
  // A result that does not fit its own schema is never sent.
  answer_with = ordered_json{{"count", "three"}};
  reply = request("tools/call", {{"name", "count"}});
  EXPECT_EQ(reply["error"]["code"], INTERNAL_ERROR);
  // The note names the place that did not fit, so the cause can be found although the client gets
  // only an error code.
  EXPECT_NE(notes.back().find("$.count"), std::string::npos) << notes.back();
  answer_with = ordered_json{{"count", 2}};
  EXPECT_EQ(request("tools/call", {{"name", "count"}})["result"]["structuredContent"]["count"], 2);
}

TEST_F(ServerTest, EveryOtherMessageGetsOneErrorOrNothing) {
  // The id defaults to null, which is what an error carries when the message gave no id that could
  // be used.
  struct Case {
    std::string line;
    std::optional<int> code;  // none: no answer
    json id = nullptr;
  };
  // A message without an id is a notification and gets silence, even when it calls a tool that
  // does not exist. An id with a result is a response and gets silence too, but an id with neither
  // method nor result is an invalid request. An id that is an object cannot be sent back, so that
  // error carries null. An array is refused whole, with one error and not one for each element.
  for (const Case& c : std::vector<Case>{
           {"not json", PARSE_ERROR},
           {"{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"tools/list\"", PARSE_ERROR},
           {"[1, 2]", INVALID_REQUEST},
           {"42", INVALID_REQUEST},
           {"{\"jsonrpc\": \"2.0\", \"id\": 5}", INVALID_REQUEST, 5},
           {"{\"jsonrpc\": \"2.0\", \"id\": {\"x\": 1}, \"method\": \"ping\"}", INVALID_REQUEST},
           {"{\"jsonrpc\": \"1.0\", \"id\": 6, \"method\": \"ping\"}", INVALID_REQUEST, 6},
           {"{\"jsonrpc\": \"2.0\", \"id\": 7, \"method\": 12}", INVALID_REQUEST, 7},
           {"{\"jsonrpc\": \"2.0\", \"id\": 8, \"method\": \"resources/list\"}", METHOD_NOT_FOUND, 8},
           {"{\"jsonrpc\": \"2.0\", \"id\": 9, \"method\": \"tools/call\", \"params\": [1]}", INVALID_PARAMS, 9},
           {"{\"jsonrpc\": \"2.0\", \"id\": 10, \"method\": \"tools/call\", \"params\": {\"name\": \"nope\"}}",
            INVALID_PARAMS, 10},
           {"{\"jsonrpc\": \"2.0\", \"id\": 11, \"method\": \"tools/call\", \"params\": {\"name\": 3}}", INVALID_PARAMS,
            11},
           {"{\"jsonrpc\": \"2.0\", \"id\": 12, \"method\": \"tools/call\", \"params\": {\"name\": \"count\", "
            "\"arguments\": [1]}}",
            INVALID_PARAMS, 12},
           {"{\"jsonrpc\": \"2.0\", \"method\": \"notifications/initialized\"}", std::nullopt},
           {"{\"jsonrpc\": \"2.0\", \"method\": \"no/such/notification\"}", std::nullopt},
           {"{\"jsonrpc\": \"2.0\", \"method\": \"tools/call\", \"params\": {\"name\": \"nope\"}}", std::nullopt},
           {"{\"jsonrpc\": \"2.0\", \"id\": 13, \"result\": {}}", std::nullopt},
           {"", std::nullopt},
           {"   \r", std::nullopt},
           {"{\"jsonrpc\": \"2.0\", \"id\": \"\xff\", \"method\": \"ping\"}", PARSE_ERROR},
       }) {
    const json reply = ask(c.line);
    if (!c.code) {
      EXPECT_TRUE(reply.is_null()) << c.line << " got " << reply.dump();
      continue;
    }
    EXPECT_EQ(reply["jsonrpc"], "2.0") << c.line;
    EXPECT_EQ(reply["error"]["code"], *c.code) << c.line << " got " << reply.dump();
    EXPECT_EQ(reply["id"], c.id) << c.line;
  }
}

TEST_F(ServerTest, AnIdComesBackSpelledAsItWasSent) {
  // Past 64 bits a number is read as a double: its own spelling is what the client matches.
  for (const std::string id :
       {"123456789012345678901234567890", "-123456789012345678901234567890", "18446744073709551615",
        "-9223372036854775808", "7", "0", "1.5", "1e3", "2.50E+1", "\"abc\"", "\"\""}) {
    // One method succeeds and the other fails, so the spelling is checked in results and in
    // errors.
    for (const std::string& method : {std::string("ping"), std::string("no/such/method")}) {
      const auto reply = server.answer("{\"jsonrpc\": \"2.0\", \"id\": " + id + ", \"method\": \"" + method + "\"}");
      ASSERT_TRUE(reply) << id;
      // The raw text is compared, because parsing the reply would turn a 30-digit id into a double
      // and hide a changed spelling. Searching backwards from position 0 can match only at the
      // start, so this asks whether the reply begins with the expected text.
      EXPECT_EQ(reply->rfind("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",", 0), 0u) << *reply;
    }
  }
  // The last of two ids counts, as in the message read; an id in params is no id.
  const auto twice =
      server.answer(R"({"jsonrpc": "2.0", "id": 1.25, "params": {"id": 9.5}, "method": "ping", "id": 3e0})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->rfind(R"({"jsonrpc":"2.0","id":3e0,)", 0), 0u) << *twice;
  // Here the later id is a string, so the number spelling seen first must not be put in its place.
  const auto replaced = server.answer(R"({"jsonrpc": "2.0", "id": 1.25, "method": "ping", "id": "s"})");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->rfind(R"({"jsonrpc":"2.0","id":"s",)", 0), 0u) << *replaced;
}

TEST_F(ServerTest, TextThatIsNotUtf8IsAnsweredWithTheRequestsOwnId) {
  // An empty message means that only the code and the id are checked for that case.
  struct Case {
    const char* what;
    std::string line;
    std::optional<int> code;  // none: no answer
    json id = nullptr;
    std::string message{};
  };
  const std::string not_utf8_params =
      "Invalid params: the params hold bytes that are not UTF-8; text must be UTF-8, so nothing was done";
  const std::string surrogate_params =
      "Invalid params: the params hold a \\u escape of a lone surrogate, which stands for no character; text must be "
      "UTF-8, so nothing was done";
  // Where the bad text stands decides the answer. Inside params it is INVALID_PARAMS, elsewhere in
  // the message INVALID_REQUEST, both with the request's id, even when that id comes after the bad
  // text. In the id itself it is PARSE_ERROR with a null id, as no id is left to send.
  // Notifications and responses still get silence. A line that would not be JSON even with its
  // text mended, such as one lacking its last brace, is a plain parse error.
  for (
      const Case& c : std::vector<Case>{
          {"a lone high surrogate in an argument",
           R"({"method": "tools/call", "params": {"name": "count", "arguments": {"note": "\ud800.md"}}, "jsonrpc": "2.0", "id": 21})",
           INVALID_PARAMS, 21, surrogate_params},
          {"a lone low surrogate",
           R"({"jsonrpc": "2.0", "id": "t", "method": "tools/call", "params": {"name": "x\uDC00"}})", INVALID_PARAMS,
           "t", surrogate_params},
          {"a high surrogate followed by no low one",
           R"({"jsonrpc": "2.0", "id": 22, "method": "ping", "params": {"a": "\ud83d\u0041"}})", INVALID_PARAMS, 22,
           surrogate_params},
          {"bytes that are not UTF-8 in params",
           "{\"jsonrpc\": \"2.0\", \"id\": 23, \"method\": \"ping\", \"params\": {\"a\": \"\xff\xfe\"}}",
           INVALID_PARAMS, 23, not_utf8_params},
          {"both at once",
           "{\"jsonrpc\": \"2.0\", \"id\": 24, \"method\": \"ping\", \"params\": {\"a\": \"\xc0\\udfff\"}}",
           INVALID_PARAMS, 24,
           "Invalid params: the params hold bytes that are not UTF-8 and a \\u escape of a lone surrogate; text must "
           "be UTF-8, so nothing was done"},
          {"a 30-digit id kept",
           R"({"jsonrpc": "2.0", "method": "ping", "params": {"a": "\udead"}, "id": 123456789012345678901234567890})",
           INVALID_PARAMS, json::parse("123456789012345678901234567890"), surrogate_params},
          {"in the method", "{\"jsonrpc\": \"2.0\", \"id\": 25, \"method\": \"pi\xffng\"}", INVALID_REQUEST, 25,
           "Invalid Request: the message holds bytes that are not UTF-8; text must be UTF-8, so nothing was done"},
          {"in a member of its own", R"({"jsonrpc": "2.0", "id": 26, "method": "ping", "x\ud800": 1})", INVALID_REQUEST,
           26,
           "Invalid Request: the message holds a \\u escape of a lone surrogate, which stands for no character; text "
           "must be UTF-8, so nothing was done"},
          {"in the id itself", "{\"jsonrpc\": \"2.0\", \"id\": \"\xff\", \"method\": \"ping\"}", PARSE_ERROR},
          {"a surrogate id", R"({"jsonrpc": "2.0", "id": "\ud800", "method": "ping"})", PARSE_ERROR},
          {"a notification", R"({"jsonrpc": "2.0", "method": "notifications/x", "params": {"a": "\ud800"}})",
           std::nullopt},
          {"a response", R"({"jsonrpc": "2.0", "id": 27, "result": {"a": "\ud800"}})", std::nullopt},
          {"no JSON at all", "\xff\xfe not json", PARSE_ERROR},
          {"JSON but for more than its text",
           "{\"jsonrpc\": \"2.0\", \"id\": 28, \"method\": \"ping\", \"a\": \"\xff\"", PARSE_ERROR},
          {"a surrogate escape outside any text", R"({"jsonrpc": "2.0", "id": 29, "method": "ping"} \ud800)",
           PARSE_ERROR},
      }) {
    const json reply = ask(c.line);
    if (!c.code) {
      EXPECT_TRUE(reply.is_null()) << c.what << " got " << reply.dump();
      continue;
    }
    EXPECT_EQ(reply["error"]["code"], *c.code) << c.what << " got " << reply.dump();
    EXPECT_EQ(reply["id"], c.id) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(reply["error"]["message"], c.message) << c.what;
    }
  }
  // Text that only looks like a surrogate escape, and a whole pair, are read as they are.
  EXPECT_EQ(ask(R"({"jsonrpc": "2.0", "id": 30, "method": "ping", "params": {"a": "\\ud800", "b": "\ud83d\ude00"}})")
                ["result"],
            json::object());
}

TEST_F(ServerTest, AValueItRefusesIsRepeatedOnlyAsFarAsALineHolds) {
  // A name of one mebibyte, tried as a tool and as a method, since both are repeated in error
  // messages. The reply must stay under 300 bytes and show the cut with three dots.
  const std::string long_name(1024 * 1024, 'n');
  for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
           {"tools/call", json{{"name", long_name}}},
           {long_name, json::object()},
       }) {
    const json reply = request(method, params);
    const std::string message = reply["error"]["message"];
    EXPECT_LT(message.size(), 300u) << message.substr(0, 100);
    EXPECT_NE(message.find("nnn..."), std::string::npos) << message.substr(0, 100);
  }
  // The length of 7 is given because the name holds a zero byte, where a plain C string would end.
  // Control characters come back as visible \x escapes and not as raw bytes.
  EXPECT_EQ(request("tools/call", json{{"name", std::string("co\0unt\x1b", 7)}})["error"]["message"],
            "Unknown tool: co\\x00unt\\x1b");
  EXPECT_EQ(request(std::string("pi\0ng", 5))["error"]["message"], "Method not found: pi\\x00ng");
}

TEST_F(ServerTest, AMessageNestedTooDeepIsNeverReadIntoMemory) {
  // The message object and params make two levels, and the arrays add depth - 2, so the whole
  // nests exactly depth levels. A depth below 2 would wrap the unsigned subtraction. The brackets
  // inside the innermost string are there to show that brackets in text are not counted.
  const auto nested = [](std::size_t depth) {
    return "{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"ping\", \"params\": {\"x\": " +
           std::string(depth - 2, '[') + "\"[[[{{{\"" + std::string(depth - 2, ']') + "}}";
  };
  // The limit itself is still allowed and one level more is refused. The refusal carries a null id
  // although the line has id 1 ahead of the nesting, since the message is not read that far.
  EXPECT_EQ(ask(nested(MAX_MESSAGE_DEPTH))["result"], json::object());
  const json refused = ask(nested(MAX_MESSAGE_DEPTH + 1));
  EXPECT_EQ(refused["error"]["code"], PARSE_ERROR);
  EXPECT_EQ(refused["id"], nullptr);
}

TEST_F(ServerTest, ServingReadsLinesToTheEndAndPassesOverOneTooLong) {
  // Five lines and a last one without a newline. The ping with id 3 would be valid but for the 500
  // spaces before it, which take it past the limit of 100 given to serve.
  std::istringstream in(
      "{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"ping\"}\r\n\n{\"jsonrpc\": \"2.0\", \"method\": \"x\"}\n" +
      std::string(500, ' ') + "{\"jsonrpc\": \"2.0\", \"id\": 3, \"method\": \"ping\"}\n" +
      "{\"jsonrpc\": \"2.0\", \"id\": 2, \"method\": \"ping\"}");
  std::vector<std::string> out;
  server.serve(
      in, [&](const std::string& line) { out.push_back(line); }, 100);
  // Three replies come out: id 1 despite its carriage return, a parse error for the long line, and
  // id 2 although the input ends without a newline. The blank line and the notification give none,
  // and the long line does not stop the ones after it.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(json::parse(out[0])["id"], 1);
  EXPECT_EQ(json::parse(out[1])["error"]["code"], PARSE_ERROR);
  EXPECT_EQ(json::parse(out[2])["id"], 2);
}

TEST(RecordSchema, EveryFieldIsOptionalNullableAndDescribed) {
  const ordered_json schema = record_schema(RECORD);
  // Comparing the dumped text fixes the order of the members as well as their values. Each field
  // takes its type or null, and the same rule holds inside the records of rows.
  EXPECT_EQ(schema.dump(),
            R"({"type":"object","properties":{"refused":{"anyOf":[{"type":"boolean"},{"type":"null"}],"default":null,)"
            R"("description":"on a refusal"},"count":{"anyOf":[{"type":"integer"},{"type":"null"}],"default":null,)"
            R"("description":"how many"},"rows":{"anyOf":[{"type":"array","items":{"type":"object","properties":)"
            R"({"row_id":{"anyOf":[{"type":"integer"},{"type":"null"}],"default":null,"description":"a row"}},)"
            R"("additionalProperties":true}},{"type":"null"}],"default":null,"description":"the rows"}},)"
            R"("additionalProperties":true})");
  // A field of type any gets no anyOf at all, so nothing limits its value and only the default and
  // description remain.
  const std::vector<Field> any = {{"row", FieldType::any, "anything"}};
  EXPECT_EQ(record_schema(any)["properties"]["row"].dump(), R"({"default":null,"description":"anything"})");
}

TEST(SchemaCheck, TakesWhatFitsAndNamesThePlaceOfWhatDoesNot) {
  const ordered_json schema = record_schema(RECORD);
  // An integer is judged by its value, so 2.0 fits while 1.5 below does not. Members the schema
  // does not name are passed over, in the record and in its rows.
  for (const char* fits : {R"({})", R"({"count": null, "more": [1]})", R"({"count": 2.0})",
                           R"({"rows": [{"row_id": 1, "x": 2}, {"row_id": null}]})", R"({"refused": true})"})
    EXPECT_FALSE(schema_mismatch(schema, ordered_json::parse(fits))) << fits;
  struct Case {
    const char* value;
    const char* place;
  };
  // The space in "$ " matters: it asks for the root itself, as "$.count" would also begin with a
  // dollar sign. A wrong row_id is reported at $.rows and not deeper, the place where the choice
  // between array and null failed.
  for (const Case& c : {Case{R"([])", "$ "}, Case{R"({"count": 1.5})", "$.count"},
                        Case{R"({"count": true})", "$.count"}, Case{R"({"refused": 1})", "$.refused"},
                        Case{R"({"rows": [{"row_id": "1"}]})", "$.rows"}, Case{R"({"rows": {}})", "$.rows"}}) {
    const auto why = schema_mismatch(schema, ordered_json::parse(c.value));
    ASSERT_TRUE(why) << c.value;
    EXPECT_EQ(why->rfind(c.place, 0), 0u) << *why;
  }
  // The empty object breaks no rule here, so the throw comes from the schema: a keyword or type
  // the checker does not know is a programming error, not a mismatch. Passing over it would let
  // results through unchecked.
  EXPECT_THROW(schema_mismatch(ordered_json{{"type", "object"}, {"minLength", 1}}, ordered_json::object()),
               std::logic_error);
  EXPECT_THROW(schema_mismatch(ordered_json{{"type", "tuple"}}, ordered_json::object()), std::logic_error);
  // With additionalProperties false an unnamed member is a mismatch, the opposite of what
  // record_schema asks for.
  EXPECT_TRUE(
      schema_mismatch(ordered_json{{"type", "object"}, {"additionalProperties", false}}, ordered_json{{"extra", 1}}));
}

}  // namespace
}  // namespace door_testing
