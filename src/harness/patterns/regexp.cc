#include "harness/patterns/regexp.h"

#include <re2/re2.h>

#include <vector>

#include "harness/patterns/syntax_scan.h"

namespace harness::patterns {
namespace {

// Enough to parse, never enough to compile: the engine's verdict on syntax alone.
constexpr int64_t kParseOnlyMem = 64;

RE2::Options EngineOptions(int64_t max_mem) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_posix_syntax(false);  // the Perl extensions, \b and Perl classes included
  options.set_perl_classes(true);
  options.set_word_boundary(true);
  options.set_longest_match(false);
  options.set_never_nl(false);
  options.set_dot_nl(false);
  options.set_case_sensitive(true);
  options.set_log_errors(false);
  options.set_max_mem(max_mem);
  return options;
}

std::string SyntaxError(std::string_view kind, std::string_view fragment) {
  std::string text = "error parsing regexp: ";
  text.append(kind);
  text += ": `";
  text.append(fragment);
  text += '`';
  return text;
}

// The engine's error as this syntax words it. The errors whose fragment is the whole
// pattern take it from `pattern`, since the engine saw a rewritten text.
std::string EngineError(const RE2& engine, std::string_view pattern) {
  std::string_view kind;
  bool whole = false;
  switch (engine.error_code()) {
    case RE2::ErrorBadEscape:
      kind = "invalid escape sequence";
      break;
    case RE2::ErrorBadCharClass:
    case RE2::ErrorBadCharRange:
      kind = "invalid character class range";
      break;
    case RE2::ErrorMissingBracket:
      kind = "missing closing ]";
      break;
    case RE2::ErrorMissingParen:
      kind = "missing closing )";
      whole = true;
      break;
    case RE2::ErrorUnexpectedParen:
      kind = "unexpected )";
      whole = true;
      break;
    case RE2::ErrorTrailingBackslash:
      kind = "trailing backslash at end of expression";
      break;
    case RE2::ErrorRepeatArgument:
      kind = "missing argument to repetition operator";
      break;
    case RE2::ErrorRepeatSize:
      kind = "invalid repeat count";
      break;
    case RE2::ErrorRepeatOp:
      kind = "invalid nested repetition operator";
      break;
    case RE2::ErrorBadPerlOp:
      kind = "invalid or unsupported Perl syntax";
      break;
    case RE2::ErrorBadUTF8:
      kind = "invalid UTF-8";
      break;
    case RE2::ErrorBadNamedCapture:
      kind = "invalid named capture";
      break;
    default:  // the program outgrew kMaxMem, or the engine ran out of room otherwise
      kind = "expression too large";
      whole = true;
      break;
  }
  return SyntaxError(kind, whole ? pattern : std::string_view(engine.error_arg()));
}

// The text the engine is given for pattern[0, limit): "(?<" becomes "(?P<".
std::string EngineText(std::string_view pattern, const std::vector<size_t>& name_opens,
                       size_t limit) {
  std::string text;
  text.reserve(limit + name_opens.size() + 4);
  size_t from = 0;
  for (size_t at : name_opens) {
    if (at >= limit) break;
    text.append(pattern.substr(from, at - from));
    text += 'P';
    from = at;
  }
  text.append(pattern.substr(from, limit - from));
  return text;
}

}  // namespace

Regexp::Regexp(std::unique_ptr<RE2> engine) : engine_(std::move(engine)) {}
Regexp::~Regexp() = default;

bool Regexp::Search(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *engine_);
}

CompileResult Compile(std::string_view pattern) {
  const ScanResult scan = ScanPattern(pattern);
  CompileResult result;
  if (scan.finding) {
    const ScanFinding& finding = *scan.finding;
    const RE2 judge(EngineText(pattern, scan.name_opens, finding.cut),
                    EngineOptions(kParseOnlyMem));
    const RE2::ErrorCode code = judge.error_code();
    // A text cut short may lack its closing ")" or "]"; that is not the pattern's error.
    const bool earlier = code != RE2::NoError && code != RE2::ErrorPatternTooLarge &&
                         code != RE2::ErrorMissingParen &&
                         !(code == RE2::ErrorMissingBracket && finding.cut_in_class);
    result.error =
        earlier ? EngineError(judge, pattern) : SyntaxError(finding.kind, finding.fragment);
    return result;
  }
  std::string text = EngineText(pattern, scan.name_opens, pattern.size());
  if (scan.append_empty_group) text += "(?:)";
  auto engine = std::make_unique<RE2>(text, EngineOptions(kMaxMem));
  if (!engine->ok()) {
    result.error = EngineError(*engine, pattern);
    return result;
  }
  result.regexp = std::make_unique<Regexp>(std::move(engine));
  return result;
}

}  // namespace harness::patterns
