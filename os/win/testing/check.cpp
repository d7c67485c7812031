/*
 * Gathers test cases in one list while static objects are initialised, then runs them one after
 * another from main. Failed checks print and raise a counter, while exceptions end a case early.
 * After each case main looks at the counter and the skip mark to choose the verdict, and the
 * totals decide the exit code.
 */
#include "os/win/testing/check.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace sv::os::win::testing {
namespace {

struct Case {
  const char* name;
  void (*body)();
};

// A local static is built on first use, so cases can register from other source files whatever
// order their static objects are initialised in.
std::vector<Case>& cases() {
  static std::vector<Case> registered;
  return registered;
}

int failures_in_case = 0;

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

}  // namespace

void register_case(const char* name, void (*body)()) { cases().push_back({name, body}); }

void record_failure(const char* file, int line, const std::string& what) {
  ++failures_in_case;
  std::printf("  %s:%d: check failed: %s\n", file, line, what.c_str());
}

void skip(std::string reason) { throw CaseSkipped{std::move(reason)}; }

// Bytes are shown one by one: the texts compared here are often binary.
std::string describe(std::string_view text) {
  std::string out = "\"";
  // Without the cast a signed char 0xFF would widen to 0xFFFFFFFF instead of 0xFF.
  for (const char c : text) append_escaped(out, static_cast<unsigned char>(c));
  return out + "\" (" + std::to_string(text.size()) + " bytes)";
}

std::string describe(std::wstring_view text) {
  std::string out = "L\"";
  for (const wchar_t c : text) append_escaped(out, static_cast<char32_t>(c));
  return out + "\"";
}

}  // namespace sv::os::win::testing

int main(int argc, char** argv) {
  using namespace sv::os::win::testing;
  const std::string_view filter = argc > 1 ? argv[1] : "";
  int failed = 0;
  int passed = 0;
  int skipped = 0;
  for (const Case& test : cases()) {
    if (std::string_view(test.name).find(filter) == std::string_view::npos) continue;
    std::printf("[ RUN      ] %s\n", test.name);
    // Flushed before the body runs, so the case's name is visible even if it crashes the process.
    std::fflush(stdout);
    failures_in_case = 0;
    std::string skip_reason;
    bool was_skipped = false;
    try {
      test.body();
    } catch (const CaseAborted&) {
    } catch (const CaseSkipped& skip) {
      was_skipped = true;
      skip_reason = skip.reason;
    } catch (const std::exception& e) {
      // The printed position is this handler's, not the place of the throw.
      record_failure(__FILE__, __LINE__, std::string("exception: ") + e.what());
    }
    // Failures come first: a case that fails a CHECK and then skips still counts as failed.
    if (failures_in_case > 0) {
      ++failed;
      std::printf("[  FAILED  ] %s\n", test.name);
    } else if (was_skipped) {
      ++skipped;
      std::printf("[  SKIPPED ] %s: %s\n", test.name, skip_reason.c_str());
    } else {
      ++passed;
      std::printf("[       OK ] %s\n", test.name);
    }
    std::fflush(stdout);
  }
  std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  // A run in which no case matched the filter also gives 1, so a mistyped name doesn't look like
  // success.
  return failed > 0 || passed + skipped == 0 ? 1 : 0;
}
