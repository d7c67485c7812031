/*
 * Exercises the record codecs through small described types, covering strict reading, exact
 * written text, diagnostic rendering and enumeration lookups. Many inputs are read both from text
 * and from a parsed document, because only the text route carries positions and can see repeated
 * keys. Expected strings are compared in full, so a change of wording, member order or column
 * counting in the codecs shows up here.
 */
#include "core/json/record.h"

#include <gtest/gtest.h>

namespace sv::core::json {

// Enumerator values must run from zero without gaps, since they index both name lists below.
enum class Color : std::uint8_t { Red, Green, Blue };

template <>
struct EnumNames<Color> {
  // JSON names are matched exactly when reading; the capitalised list serves only diagnostic
  // rendering.
  static constexpr std::array<std::string_view, 3> json{"red", "green", "blue"};
  static constexpr std::array<std::string_view, 3> rendered{"Red", "Green", "Blue"};
};

// Both defaults differ from zero, so a member that loses its default is noticeable. Equality lets
// tests compare whole records.
struct Inner {
  bool on = true;
  std::uint8_t level = 3;
  friend bool operator==(const Inner&, const Inner&) = default;
};

template <>
struct Record<Inner> {
  static constexpr std::string_view name = "Inner";
  // Tuple order fixes both the written order and the positional index: `on` is element 0, `level`
  // element 1.
  static constexpr auto fields =
      std::tuple{field("on", "on", &Inner::on), field("level", "level", &Inner::level)};
};

// Mixes scalars, an optional, an enumeration, containers and a nested record, so one read passes
// through many codecs. Its nine members set the limit for the positional form.
struct Sample {
  bool flag = false;
  std::uint8_t small = 7;
  std::uint32_t big = 0;
  std::string name = "x";
  std::optional<std::string> note;
  Color color = Color::Green;
  std::vector<Color> colors;
  Inner inner;
  std::map<std::string, std::string> keys;
  friend bool operator==(const Sample&, const Sample&) = default;
};

template <>
struct Record<Sample> {
  static constexpr std::string_view name = "Sample";
  // Only `keys` carries a flag, so no member is required and both `{}` and `[]` are complete
  // inputs.
  static constexpr auto fields = std::tuple{
      field("flag", "flag", &Sample::flag),
      field("small", "small", &Sample::small),
      field("big", "big", &Sample::big),
      field("name", "name", &Sample::name),
      field("note", "note", &Sample::note),
      field("color", "color", &Sample::color),
      field("colors", "colors", &Sample::colors),
      field("inner", "inner", &Sample::inner),
      field("keys", "keys", &Sample::keys, kOmitWhenEmpty),
  };
};

struct WithRequired {
  std::string id;
  std::uint16_t count = 0;
};

template <>
struct Record<WithRequired> {
  static constexpr std::string_view name = "WithRequired";
  // The last required member is at index 0, so the positional form needs at least one element;
  // `count` may be left out.
  static constexpr auto fields = std::tuple{field("id", "id", &WithRequired::id, kRequired),
                                            field("count", "count", &WithRequired::count)};
};

namespace {

struct ErrorCase {
  const char* input;
  const char* from_text;      // error when read from JSON text
  const char* from_document;  // error when read from a parsed document
};

TEST(StrictRecordRead, ErrorTexts) {
  const ErrorCase cases[] = {
      {R"({"flag": "yes"})",
       R"(invalid type: string "yes", expected a boolean at line 1 column 14)",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"flag": null})", "invalid type: null, expected a boolean at line 1 column 13",
       "invalid type: null, expected a boolean"},
      {R"({"small": 300})", "invalid value: integer `300`, expected u8 at line 1 column 13",
       "invalid value: integer `300`, expected u8"},
      {R"({"small": -1})", "invalid value: integer `-1`, expected u8 at line 1 column 12",
       "invalid value: integer `-1`, expected u8"},
      {R"({"small": 1.5})", "invalid type: floating point `1.5`, expected u8 at line 1 column 13",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"big": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 18",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"color": "purple"})",
       "unknown variant `purple`, expected one of `red`, `green`, `blue` at line 1 column 18",
       "unknown variant `purple`, expected one of `red`, `green`, `blue`"},
      {R"({"color": "Red"})",
       "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 15",
       "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
      {R"({"color": {"blue": 1}})",
       "invalid type: integer `1`, expected unit variant at line 1 column 20",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"color": {}})", "invalid value: map, expected map with a single key at line 1 column 12",
       "invalid value: map, expected map with a single key"},
      {R"({"colors": ["red", 5]})",
       "invalid type: integer `5`, expected string or map at line 1 column 20",
       "invalid type: integer `5`, expected string or map"},
      {R"({"colors": "red"})",
       R"(invalid type: string "red", expected a sequence at line 1 column 16)",
       R"(invalid type: string "red", expected a sequence)"},
      {R"({"inner": {"level": "3"}})",
       R"(invalid type: string "3", expected u8 at line 1 column 23)",
       R"(invalid type: string "3", expected u8)"},
      {R"({"inner": 5})", "invalid type: integer `5`, expected struct Inner at line 1 column 11",
       "invalid type: integer `5`, expected struct Inner"},
      {R"({"keys": {"a": 1}})", "invalid type: integer `1`, expected a string at line 1 column 16",
       "invalid type: integer `1`, expected a string"},
      {R"("text")", R"(invalid type: string "text", expected struct Sample at line 1 column 6)",
       R"(invalid type: string "text", expected struct Sample)"},
      {"{\n  \"flag\": 1\n}", "invalid type: integer `1`, expected a boolean at line 2 column 11",
       "invalid type: integer `1`, expected a boolean"},
      {R"([true,1,2,"x",null,"red",[],[],{},5])", "trailing characters at line 1 column 35",
       "invalid length 10, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, as all cases share the same assertions.
    SCOPED_TRACE(c.input);
    const auto text = read_text<Sample>(c.input);
    // A fatal check is needed because error() is read next; it ends the whole test, not just this
    // case.
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().full(), c.from_text);
    // The parse result is dereferenced directly, so each input in the table must be well-formed
    // JSON.
    const auto doc = read_document<Sample>(*parse_document(c.input));
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().full(), c.from_document);
  }
}

TEST(StrictRecordRead, DuplicateKeysOnlyExistInText) {
  const auto r = read_text<Sample>(R"({"flag": true, "flag": false})");
  ASSERT_FALSE(r);
  // Column 21 is the closing quote of the second `flag` key. The failure comes before its value is
  // read.
  EXPECT_EQ(r.error().message(), "duplicate field `flag` at line 1 column 21");
  // The parsed document keeps one value per key, so the same input reads.
  EXPECT_TRUE(read_document<Sample>(*parse_document(R"({"flag": true, "flag": false})")));
}

TEST(StrictRecordRead, RequiredMembers) {
  // The position is the last character before the closing brace: the digit 1 in column 11.
  EXPECT_EQ(read_text<WithRequired>(R"({"count": 1})").error().message(),
            "missing field `id` at line 1 column 11");
  EXPECT_EQ(read_document<WithRequired>(Document::object()).error().message(),
            "missing field `id`");
  // The message gives the full member count, 2, although one element would be enough.
  EXPECT_EQ(read_text<WithRequired>("[]").error().message(),
            "invalid length 0, expected struct WithRequired with 2 elements at line 1 column 1");
  const auto one = read_text<WithRequired>(R"(["a"])");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->id, "a");
  EXPECT_EQ(one->count, 0);
}

TEST(StrictRecordRead, AbsentMembersKeepDefaultsAndUnknownKeysAreSkipped) {
  // Defaults also hold inside nested records: `inner` gives only `on`, so `level` stays 3. The
  // value of `other` is never handed to a codec.
  const auto r =
      read_text<Sample>(R"({"small": 9, "other": {"deep": [1, 2]}, "inner": {"on": false}})");
  ASSERT_TRUE(r) << r.error().full();
  Sample expected;
  expected.small = 9;
  expected.inner.on = false;
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(*read_text<Sample>("{}"), Sample{});
  EXPECT_EQ(*read_text<Sample>("[]"), Sample{});
}

TEST(StrictRecordRead, PositionalFormAndEnumObjects) {
  // Six of nine elements are given, so `colors`, `inner` and `keys` keep their defaults. The last
  // element uses the object form of an enumeration, which needs a null value.
  const auto r = read_text<Sample>(R"([true, 1, 2, "n", "note", {"blue": null}])");
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->small, 1);
  EXPECT_EQ(r->big, 2u);
  EXPECT_EQ(r->note, "note");
  EXPECT_EQ(r->color, Color::Blue);
  EXPECT_EQ(r->inner, Inner{});
}

TEST(RecordWrite, DefaultRecordTextIsExact) {
  // An empty `colors` is written as `[]`, while the empty `keys` is missing because only it has
  // kOmitWhenEmpty. An absent optional is still written, as null.
  EXPECT_EQ(write_text(Sample{}),
            "{\n"
            "  \"flag\": false,\n"
            "  \"small\": 7,\n"
            "  \"big\": 0,\n"
            "  \"name\": \"x\",\n"
            "  \"note\": null,\n"
            "  \"color\": \"green\",\n"
            "  \"colors\": [],\n"
            "  \"inner\": {\n"
            "    \"on\": true,\n"
            "    \"level\": 3\n"
            "  }\n"
            "}");
}

TEST(RecordWrite, EscapesAndRoundTrip) {
  Sample s;
  // Combines characters that need escaping with ones that must pass through: the slash, 0x7f and
  // the non-ASCII letters.
  s.name = "a\"b\\c\n\t\x01\x1f\b\f\r\x7f/é漢";
  s.note = "n";
  s.colors = {Color::Blue, Color::Red};
  s.keys = {{"z", "1"}, {"a", "2"}};
  const std::string text = write_text(s);
  // The expected text is split because a raw literal keeps the escapes as written, while `\x7f`
  // needs an ordinary literal to become the byte itself.
  EXPECT_NE(text.find(R"("name": "a\"b\\c\n\t\u0001\u001f\b\f\r)"
                      "\x7f/é漢\""),
            std::string::npos)
      << text;
  // Map entries come in ascending key order.
  EXPECT_LT(text.find("\"a\": \"2\""), text.find("\"z\": \"1\""));
  // The escaped text must give back an equal record; the last check repeats this through a
  // document, without any text in between.
  const auto back = read_text<Sample>(text);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(*read_document<Sample>(write_document(s)), s);
}

TEST(Enums, CodesAndNames) {
  EXPECT_EQ(enum_code(Color::Blue), 2);
  EXPECT_EQ(enum_name(Color::Red), "red");
  EXPECT_EQ(enum_from_name<Color>("green"), Color::Green);
  // "Green" is the rendered name, not the JSON name, so the lookup finds nothing.
  EXPECT_EQ(enum_from_name<Color>("Green"), std::nullopt);
  // Code 3 equals the size of the list and is thus the first code out of range.
  EXPECT_EQ(enum_from_code<Color>(3), std::nullopt);
}

// One, two and three names each take their own branch; the "one of" form starts at three.
TEST(Enums, ExpectedNamesForms) {
  constexpr std::array<std::string_view, 1> one{"a"};
  constexpr std::array<std::string_view, 2> two{"clipboard", "preference"};
  constexpr std::array<std::string_view, 3> three{"a", "b", "c"};
  EXPECT_EQ(expected_names(one), "`a`");
  EXPECT_EQ(expected_names(two), "`clipboard` or `preference`");
  EXPECT_EQ(expected_names(three), "one of `a`, `b`, `c`");
}

TEST(RecordRender, UsesRenderedNames) {
  Sample s;
  s.note = "say \"hi\"";
  // Rendering does not consult kOmitWhenEmpty, so the empty `keys` appears as `{}`, unlike in
  // written JSON. Enumerations use their rendered names, and a present optional is wrapped in
  // `Some(...)`.
  EXPECT_EQ(render(s),
            "Sample { flag: false, small: 7, big: 0, name: \"x\", note: Some(\"say \\\"hi\\\"\"), "
            "color: Green, colors: [], inner: Inner { on: true, level: 3 }, keys: {} }");
}

TEST(TimeCodec, ReadsAnyOffsetAndWritesUtc) {
  const auto t = read_text<time::UtcTime>(R"("2025-03-01T09:15:30.5+01:00")");
  ASSERT_TRUE(t);
  // The offset is subtracted, so 09:15 at +01:00 becomes 08:15 UTC, and the fraction .5 is written
  // with three digits.
  EXPECT_EQ(write_document(*t), "2025-03-01T08:15:30.500Z");
  EXPECT_EQ(read_text<time::UtcTime>("5").error().message(),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at "
            "line 1 column 1");
  // A string passes the kind check, so this failure comes from the time parser.
  EXPECT_FALSE(read_text<time::UtcTime>(R"("yesterday")"));
}

}  // namespace
}  // namespace sv::core::json
