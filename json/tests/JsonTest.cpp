#include "json/json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

json::UnknownElement Parse(const std::string& text) {
  std::istringstream in(text);
  json::UnknownElement element;
  json::Reader::Read(element, in);
  return element;
}

std::string OneLine(const json::UnknownElement& element) {
  return json::Writer::ToOneLineString(element);
}

std::string MultiLine(const json::UnknownElement& element) {
  return json::Writer::ToString(element);
}

std::string ExceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const json::Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(JsonElementsTest, ObjectKeepsInsertionOrderAndLooksUpByName) {
  json::Object object;
  object["zeta"] = json::Number(1);
  object["alpha"] = json::String("a");
  object["mid"] = json::Boolean(true);
  object["zeta"] = json::Number(2);  // replaced in place, not moved

  std::vector<std::string> names;
  for (const auto& member : object)
    names.push_back(member.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(OneLine(object), R"({ "zeta" : 2, "alpha" : "a", "mid" : true })");

  object.Erase(object.Find("alpha"));
  EXPECT_EQ(object.Size(), 2u);
  EXPECT_TRUE(object.Find("alpha") == object.End());
  EXPECT_EQ(ExceptionText([&] { object.Insert(json::Object::Member("mid")); }),
            "Object member already exists: mid");
  object.Insert(json::Object::Member("first", json::Null()), object.Begin());
  EXPECT_EQ(object.Begin()->name, "first");
  object.Clear();
  EXPECT_TRUE(object.Empty());
}

TEST(JsonElementsTest, ConstAccessThrowsAndNonConstAccessConverts) {
  json::Object object;
  object["n"] = json::Number(3.5);
  const json::Object& as_const = object;

  EXPECT_EQ(ExceptionText([&] { (void)as_const["missing"]; }), "Object member not found: missing");
  EXPECT_EQ(ExceptionText([&] { (void)static_cast<const json::String&>(as_const["n"]); }),
            "Bad cast");
  EXPECT_EQ(static_cast<const json::Number&>(as_const["n"]).Value(), 3.5);
  EXPECT_EQ(object.Size(), 1u);  // const lookups insert nothing

  // The non-const conversion replaces the number with an empty string.
  json::String& s = object["n"];
  EXPECT_EQ(s.Value(), "");
  s.Value() = "text";
  EXPECT_EQ(OneLine(object), R"({ "n" : "text" })");

  // Non-const lookups through an element build the missing structure.
  json::UnknownElement root;
  root["a"]["b"] = json::Number(1);
  root["list"][2] = json::Boolean(false);
  EXPECT_EQ(OneLine(root), R"({ "a" : { "b" : 1 }, "list" : [ null, null, false ] })");
  const json::UnknownElement& croot = root;
  EXPECT_EQ(ExceptionText([&] { (void)croot["list"][3]; }), "Array out of bounds");
  EXPECT_EQ(ExceptionText([&] { (void)croot[0]; }), "Bad cast");
}

TEST(JsonElementsTest, CopiesAreDeepAndSelfAssignmentFromChildIsSafe) {
  json::UnknownElement root = Parse(R"({"a":{"b":[1,2]}})");
  json::UnknownElement copy = root;
  copy["a"]["b"][0] = json::Number(9);
  EXPECT_EQ(OneLine(root), R"({ "a" : { "b" : [ 1, 2 ] } })");

  root = root["a"]["b"];  // assigning a part of itself
  EXPECT_EQ(OneLine(root), "[ 1, 2 ]");
  root = std::move(root[1]);
  EXPECT_EQ(OneLine(root), "2");
}

class KindRecorder : public json::ConstVisitor {
 public:
  void Visit(const json::Array&) override { kinds += "array "; }
  void Visit(const json::Object&) override { kinds += "object "; }
  void Visit(const json::Number&) override { kinds += "number "; }
  void Visit(const json::String&) override { kinds += "string "; }
  void Visit(const json::Boolean&) override { kinds += "boolean "; }
  void Visit(const json::Null&) override { kinds += "null "; }
  std::string kinds;
};

TEST(JsonElementsTest, VisitorSeesEachKind) {
  const json::Array array = Parse(R"([[], {}, 1, "s", true, null])");
  KindRecorder recorder;
  for (const auto& element : array)
    element.Accept(recorder);
  EXPECT_EQ(recorder.kinds, "array object number string boolean null ");
}

TEST(JsonWriterTest, WritesBothLayouts) {
  const struct {
    const char* input;
    const char* multi_line;
    const char* one_line;
  } kCases[] = {
      {"{}", "{}", "{}"},
      {"[]", "[]", "[]"},
      {R"({"a":1,"b":"x"})", "{\n\t\"a\" : 1,\n\t\"b\" : \"x\"\n}", R"({ "a" : 1, "b" : "x" })"},
      {"[1,2]", "[\n\t1,\n\t2\n]", "[ 1, 2 ]"},
      {R"({"o":{"e":{},"l":[true,null,[]]}})",
       "{\n\t\"o\" : {\n\t\t\"e\" : {},\n\t\t\"l\" : "
       "[\n\t\t\ttrue,\n\t\t\tnull,\n\t\t\t[]\n\t\t]\n\t}\n}",
       R"({ "o" : { "e" : {}, "l" : [ true, null, [] ] } })"},
      {"0.1", "0.10000000000000000555", "0.10000000000000000555"},
      {"[-0.0, 1e21, 123456789012, 2.5e-7]",
       "[\n\t-0,\n\t1e+21,\n\t123456789012,\n\t2.4999999999999998869e-07\n]",
       "[ -0, 1e+21, 123456789012, 2.4999999999999998869e-07 ]"},
      {R"(["q\"b\\s/ \b\f\n\r\t\u0001\u001f\u007f é"])",
       "[\n\t\"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001\\u001f\\u007f é\"\n]",
       R"([ "q\"b\\s/ \b\f\n\r\t\u0001\u001f\u007f é" ])"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const json::UnknownElement element = Parse(c.input);
    EXPECT_EQ(MultiLine(element), c.multi_line);
    EXPECT_EQ(OneLine(element), c.one_line);
    // Both layouts read back to the same tree.
    EXPECT_TRUE(Parse(c.multi_line) == element);
    EXPECT_TRUE(Parse(c.one_line) == element);
  }
}

TEST(JsonWriterTest, NonFiniteNumbersBecomeNull) {
  json::Array array;
  array.Insert(json::Number(std::numeric_limits<double>::infinity()));
  array.Insert(json::Number(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(json::Writer::ToOneLineString(array), "[ null, null ]");
}

TEST(JsonReaderTest, RefusesBadTextWithJsonException) {
  const char* kBad[] = {
      "",
      "{",
      "{} x",
      "[1] [2]",
      R"({"a":1,"a":2})",
      "[1,]",
      "{'a':1}",
      "tru",
      "01",
      "\"\x01\"",
      "nan",
      "1e400",
      "[1 2]",
      "\"\xff\"",
      "{\"a\"}",
      "\"\\ud800\"",
      "// c\n{}",
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Parse(text), json::Exception);
  }
  EXPECT_THROW(Parse("tru"), json::Reader::ScanException);
  EXPECT_THROW(Parse("[1 2]"), json::Reader::ParseException);
  EXPECT_THROW(Parse("{} 1"), json::Reader::ParseException);
  EXPECT_EQ(ExceptionText([] { Parse(R"({"a":1,"a":2})"); }), "Duplicate object member token: a");
}

// A deeply nested text would overflow the stack in the element destructor and
// the writer; it is refused as a parse error instead.
TEST(JsonReaderTest, RefusesNestingDeeperThanTheBound) {
  const auto nested = [](std::size_t depth, char open, char close, const std::string& inner) {
    return std::string(depth, open) + inner + std::string(depth, close);
  };
  const std::size_t kMax = json::Reader::kMaxDepth;
  EXPECT_EQ(OneLine(Parse(nested(kMax, '[', ']', ""))).size(), 4 * kMax - 2);
  std::string objects;
  for (std::size_t i = 0; i < kMax; ++i)
    objects += "{\"a\":";
  EXPECT_NO_THROW(Parse(objects + "1" + std::string(kMax, '}')));

  EXPECT_THROW(Parse(nested(kMax + 1, '[', ']', "")), json::Reader::ParseException);
  EXPECT_THROW(Parse("{\"a\":" + nested(kMax, '[', ']', "") + "}"), json::Reader::ParseException);
  EXPECT_THROW(Parse(nested(100000, '[', ']', "")), json::Reader::ParseException);
  EXPECT_THROW(Parse(nested(100000, '[', ']', "").substr(0, 100000)), json::Exception);
}

TEST(JsonReaderTest, ReadsIntoTypedElements) {
  std::istringstream object_text(" \n{\"a\" : [1]}\n\t ");
  json::Object object;
  json::Reader::Read(object, object_text);
  EXPECT_EQ(json::Writer::ToOneLineString(object), R"({ "a" : [ 1 ] })");

  std::istringstream array_text(R"({"a":1})");
  json::Array array;
  EXPECT_THROW(json::Reader::Read(array, array_text), json::Reader::ParseException);

  std::istringstream number_text("-12.5e1");
  json::Number number;
  json::Reader::Read(number, number_text);
  EXPECT_EQ(number.Value(), -125.0);
}

// Parses the same inputs with Python's json module and renders both results
// in the one-line layout, so that the reader and the writer are checked
// against an independent implementation.
TEST(JsonReaderTest, AgreesWithPythonJson) {
  const std::vector<std::string> kInputs = {
      "{}",
      "[]",
      "0",
      "-0",
      "1.5",
      "-1e-5",
      "1E+2",
      "12345678901234567890123",
      "9007199254740993",
      "0.30000000000000004",
      "3.141592653589793238462643383279",
      "true",
      "false",
      "null",
      R"("plain")",
      R"("esc \" \\ \/ \b \f \n \r \t")",
      R"("\u00e9\u20ac\ud83d\ude00")",
      "\"utf-8 \xc3\xa9\"",
      R"({"a":{"b":{"c":[1,[2,[3,{}]]]}}})",
      R"({"z":1,"a":2,"m":3})",
      " \t\r\n[ 1 , 2 ]\n",
      R"({"":""})",
      "[1,]",
      "[01]",
      "{\"a\":1}x",
      "\"tab\tinside\"",
      "NaN",
      "Infinity",
      "[.5]",
      "[5.]",
      "[+1]",
      R"("\x41")",
      "\"\\ud800\"",
      "\"\xc3\"",
      "",
      "   ",
  };
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("json-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream inputs(dir / "inputs.txt");
    for (const auto& input : kInputs) {
      for (unsigned char c : input) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        inputs << hex;
      }
      inputs << '\n';
    }
    std::ofstream script(dir / "render.py");
    script << R"PY(
import json, sys

def esc(s):
    out = '"'
    for ch in s:
        o = ord(ch)
        if ch == '"': out += '\\"'
        elif ch == '\\': out += '\\\\'
        elif ch == '\b': out += '\\b'
        elif ch == '\f': out += '\\f'
        elif ch == '\n': out += '\\n'
        elif ch == '\r': out += '\\r'
        elif ch == '\t': out += '\\t'
        elif o < 0x20 or o == 0x7f: out += '\\u%04x' % o
        else: out += ch
    return out + '"'

def render(v):
    if v is None: return 'null'
    if v is True: return 'true'
    if v is False: return 'false'
    if isinstance(v, (int, float)):
        t = '%.20g' % float(v)
        return t
    if isinstance(v, str): return esc(v)
    if isinstance(v, list):
        return '[ ' + ', '.join(render(x) for x in v) + ' ]' if v else '[]'
    return '{ ' + ', '.join(esc(k) + ' : ' + render(x) for k, x in v.items()) + ' }' if v else '{}'

def refuse(name):
    raise ValueError(name)

for line in open(sys.argv[1]):
    try:
        text = bytes.fromhex(line.strip()).decode('utf-8')
        v = json.loads(text, parse_constant=refuse)
        out = render(v).encode('utf-8')
    except Exception:
        out = b'ERROR'
    print(out.hex())
)PY";
  }
  const std::string command = std::string(TAVIK_PYTHON) + " " + (dir / "render.py").string() + " " +
                              (dir / "inputs.txt").string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> expected;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string hex(line);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
      hex.pop_back();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    expected.push_back(bytes);
  }
  ASSERT_EQ(::pclose(pipe), 0);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(expected.size(), kInputs.size());

  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    SCOPED_TRACE("input: " + kInputs[i]);
    std::string actual;
    try {
      actual = OneLine(Parse(kInputs[i]));
    } catch (const json::Exception&) {
      actual = "ERROR";
    }
    EXPECT_EQ(actual, expected[i]);
  }
}

}  // namespace
