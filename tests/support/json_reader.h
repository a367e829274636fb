#pragma once

// A strict JSON reader for tests that check what the tracer writes: it rejects anything
// outside RFC 8259 (raw control characters in strings, malformed UTF-8, bad escapes,
// trailing commas, trailing text), so a trace that reads here reads in any viewer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace testing_json {

struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // decoded UTF-8
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  // Defined below the class: clang checks the members' pairs only once Value is complete.
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  const Value* Find(std::string_view key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The value that makes up the whole text, or nullopt with error() set.
  std::optional<Value> ReadDocument() {
    Value value;
    SkipSpace();
    if (!ReadValue(value, 0)) return std::nullopt;
    SkipSpace();
    if (pos_ != text_.size()) return Fail("trailing text");
    return value;
  }

  const std::string& error() const { return error_; }

 private:
  std::nullopt_t Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(pos_);
    return std::nullopt;
  }
  bool FailBool(const std::string& what) {
    Fail(what);
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ReadValue(Value& out, int depth) {
    if (depth > 64) return FailBool("nesting too deep");
    if (pos_ >= text_.size()) return FailBool("unexpected end");
    char c = text_[pos_];
    if (c == '{') return ReadObject(out, depth);
    if (c == '[') return ReadArray(out, depth);
    if (c == '"') {
      out.kind = Value::Kind::kString;
      return ReadString(out.text);
    }
    if (Consume("true")) {
      out.kind = Value::Kind::kBool;
      out.boolean = true;
      return true;
    }
    if (Consume("false")) {
      out.kind = Value::Kind::kBool;
      return true;
    }
    if (Consume("null")) return true;
    return ReadNumber(out);
  }

  bool ReadObject(Value& out, int depth) {
    out.kind = Value::Kind::kObject;
    ++pos_;
    SkipSpace();
    if (Consume("}")) return true;
    for (;;) {
      SkipSpace();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"') return FailBool("expected a key");
      if (!ReadString(key)) return false;
      SkipSpace();
      if (!Consume(":")) return FailBool("expected ':'");
      SkipSpace();
      Value value;
      if (!ReadValue(value, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(value));
      SkipSpace();
      if (Consume("}")) return true;
      if (!Consume(",")) return FailBool("expected ',' or '}'");
    }
  }

  bool ReadArray(Value& out, int depth) {
    out.kind = Value::Kind::kArray;
    ++pos_;
    SkipSpace();
    if (Consume("]")) return true;
    for (;;) {
      SkipSpace();
      Value value;
      if (!ReadValue(value, depth + 1)) return false;
      out.items.push_back(std::move(value));
      SkipSpace();
      if (Consume("]")) return true;
      if (!Consume(",")) return FailBool("expected ',' or ']'");
    }
  }

  bool ReadNumber(Value& out) {
    size_t start = pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    Consume("-");
    if (Consume("0")) {
    } else if (!digits()) {
      return FailBool("expected a value");
    }
    if (Consume(".") && !digits()) return FailBool("expected digits after '.'");
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!Consume("+")) Consume("-");
      if (!digits()) return FailBool("expected exponent digits");
    }
    out.kind = Value::Kind::kNumber;
    out.number = std::stod(std::string(text_.substr(start, pos_ - start)));
    return true;
  }

  bool ReadHex4(uint32_t& out) {
    if (pos_ + 4 > text_.size()) return FailBool("short \\u escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return FailBool("bad hex digit");
      }
    }
    return true;
  }

  // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
  bool ReadUtf8(std::string& out) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text_[i]); };
    unsigned char lead = byte(pos_);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return FailBool("malformed UTF-8");
    }
    if (pos_ + length > text_.size()) return FailBool("truncated UTF-8");
    if (byte(pos_ + 1) < low || byte(pos_ + 1) > high) return FailBool("malformed UTF-8");
    for (size_t i = 2; i < length; ++i) {
      if ((byte(pos_ + i) & 0xC0) != 0x80) return FailBool("malformed UTF-8");
    }
    out.append(text_.substr(pos_, length));
    pos_ += length;
    return true;
  }

  bool ReadString(std::string& out) {
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) return FailBool("unterminated string");
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return FailBool("raw control character in string");
      if (c >= 0x80) {
        if (!ReadUtf8(out)) return false;
        continue;
      }
      ++pos_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) return FailBool("unterminated escape");
      char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!ReadHex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (!Consume("\\u") || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) {
              return FailBool("unpaired surrogate");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return FailBool("unpaired surrogate");
          }
          base::AppendUtf8(out, cp);
          break;
        }
        default:
          return FailBool("bad escape");
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace testing_json
