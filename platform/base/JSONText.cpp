/*
 * Parses JSON text into a DOM while counting open arrays and objects. The parser sends its events
 * to a wrapper, which forwards them to nlohmann's DOM builder and ends the parse at the first
 * container past the limit. Both kinds of failure come back as an error value, not as an
 * exception.
 */
#include "platform/base/JSONText.h"

#include <string>

namespace {

using json = nlohmann::json;

// Builds the value like nlohmann's own DOM parser, but stops the parse as soon as an array or
// object would open past the limit.
class BoundedSax {
 public:
  // The DOM builder keeps a reference to root, so root must outlive this object.
  explicit BoundedSax(json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool end_object() { --depth_; return dom_.end_object(); }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() { --depth_; return dom_.end_array(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(position, token, e);
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  // Runs before the DOM builder sees the container: 512 open levels pass, and the 513th returns
  // false, which stops the parser.
  bool open() {
    if (++depth_ > kJSONMaxNestingDepth) tooDeep_ = true;
    return !tooDeep_;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

Result<nlohmann::json> parseJSONText(std::string_view text) {
  json root;
  BoundedSax sax(root);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  // Tested first, because stopping for depth also makes ok false and would otherwise be reported
  // as malformed text.
  if (sax.tooDeep()) {
    return NSError(kSKCocoaErrorDomain, NSPropertyListReadCorruptError,
                   "The data couldn't be read because it is nested too deeply.");
  }
  if (!ok || root.is_discarded()) {
    return NSError(kSKCocoaErrorDomain, NSPropertyListReadCorruptError,
                   "The data couldn't be read because it isn't in the correct format.");
  }
  return root;
}
