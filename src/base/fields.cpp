/*
 * Holds the parts of the field reader that need no template: the wording of values for error texts
 * and the shape check of a record. The constructor settles whether the record is an object or an
 * array of the right length.
 */
#include "base/fields.hpp"

#include <cstring>

namespace base {

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// Only a reference to j is kept, so it must outlive the record. The length check keeps each
// position from index within the array.
Record::Record(const json& j, const char* type, std::initializer_list<const char*> fields) : j_(j), fields_(fields) {
  if (j.is_array()) {
    if (j.size() != fields_.size())
      throw FieldError("invalid length " + std::to_string(j.size()) + ", expected struct " + type + " with " +
                       std::to_string(fields_.size()) + " elements");
  } else if (!j.is_object()) {
    throw FieldError(std::string("invalid type, expected struct ") + type);
  }
}

std::size_t Record::index(const char* field) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (std::strcmp(fields_[i], field) == 0) return i;
  // An unlisted name comes from the calling code, not from the page's data.
  throw std::logic_error(std::string("no field `") + field + "` in the record");
}

}  // namespace base
