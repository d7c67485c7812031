#pragma once

// Diagnostic renderings of values, for log lines, self-test reports and error
// texts (never shown to users, never parsed back):
//
//   record with members   Name { member: value, other: value }
//   record without        Name
//   variant with payload  Name(value)
//   text                  "quoted", with \" \\ \t \n \r \0 and \u{1b} escapes
//   optional              None / Some(value)
//   list, pair            [a, b] / (a, b)
//   fraction              shortest form that reads back, 2.0 for whole numbers
//
// Records described for JSON (core/json/record.h) render through their
// description; other types use RecordRendering directly.

#include <string>
#include <string_view>

namespace sv::core::json {

[[nodiscard]] std::string render_text(std::string_view text);
[[nodiscard]] std::string render_float(double value);

// Builds "Name { a: x, b: y }" member by member; with no member it gives
// "Name" alone.
class RecordRendering {
 public:
  RecordRendering(std::string& out, std::string_view name) : out_(out) { out_ += name; }
  RecordRendering(const RecordRendering&) = delete;
  RecordRendering& operator=(const RecordRendering&) = delete;

  // Appends the member's name and separator; the caller then appends the
  // member's rendering to the output.
  std::string& member(std::string_view name) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    return out_;
  }

  ~RecordRendering() {
    if (!first_) out_ += " }";
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace sv::core::json
