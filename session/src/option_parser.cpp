/*
 * Walks the arguments once from left to right, storing options through the caller's table as it
 * meets them, and stops at the first error or request for help; options before that point have
 * already taken effect.
 */
#include "option_parser.hpp"

#include <optional>

namespace ezu::host {

ParsedOptions parse_options(const std::vector<std::string>& arguments, const OptionTable& table) {
  ParsedOptions result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    if (name == "--help" || name == "-h") {
      result.help = true;
      return result;
    }
    std::optional<std::string> value;
    const auto equals = name.find('=');
    // Splits at the first "=", so "--name=a=b" has the value "a=b".
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.erase(equals);
    }
    if (!result.given.insert(name).second) {
      result.error = name + " is given twice";
      return result;
    }
    // A flag written with "=" falls through and is refused as unknown.
    if (const auto flag = table.flags.find(name); flag != table.flags.end() && !value) {
      *flag->second = true;
      continue;
    }
    const auto option = table.valued.find(name);
    if (option == table.valued.end()) {
      result.error = "unknown option " + arguments[i];
      return result;
    }
    if (!value) {
      if (i + 1 == arguments.size()) {
        result.error = name + " needs a value";
        return result;
      }
      // The next argument is taken as it is, even if it begins with dashes.
      value = arguments[++i];
    }
    std::string error;
    if (!option->second(*value, error)) {
      result.error = name.append(": ").append(error);
      return result;
    }
  }
  return result;
}

}  // namespace ezu::host
