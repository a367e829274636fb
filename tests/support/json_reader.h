#pragma once

// A strict JSON reader for tests that check what the tracer and run-report write. The
// parsing is nlohmann-json's, which rejects anything outside RFC 8259 (raw control
// characters in strings, malformed UTF-8, bad escapes and unpaired surrogates, trailing
// commas, trailing text), so a document that reads here reads in any viewer. The values
// keep their members in the document's order, as the tests compare it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    nlohmann::ordered_json doc =
        nlohmann::ordered_json::parse(text_.begin(), text_.end(), nullptr, false);
    if (doc.is_discarded()) {
      // Parsed again for the reason: the non-throwing parse does not keep it.
      try {
        nlohmann::ordered_json reparsed = nlohmann::ordered_json::parse(text_.begin(), text_.end());
        (void)reparsed;
      } catch (const nlohmann::json::parse_error& e) {
        error_ = e.what();
      }
      return std::nullopt;
    }
    return Convert(doc);
  }

  const std::string& error() const { return error_; }

 private:
  static Value Convert(const nlohmann::ordered_json& json) {
    Value value;
    switch (json.type()) {
      case nlohmann::json::value_t::boolean:
        value.kind = Value::Kind::kBool;
        value.boolean = json.get<bool>();
        break;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float:
        value.kind = Value::Kind::kNumber;
        value.number = json.get<double>();
        break;
      case nlohmann::json::value_t::string:
        value.kind = Value::Kind::kString;
        value.text = json.get<std::string>();
        break;
      case nlohmann::json::value_t::array:
        value.kind = Value::Kind::kArray;
        for (const auto& item : json) value.items.push_back(Convert(item));
        break;
      case nlohmann::json::value_t::object:
        value.kind = Value::Kind::kObject;
        for (const auto& [key, member] : json.items()) {
          value.members.emplace_back(key, Convert(member));
        }
        break;
      default:
        break;
    }
    return value;
  }

  std::string_view text_;
  std::string error_;
};

}  // namespace testing_json
