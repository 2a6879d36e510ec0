// The widget packed and signed by wgtpack in a test, with signers and a config.xml of the
// test's own.
#pragma once

#include <functional>
#include <string>

namespace widgetpack {

struct Signers {
  std::string authorP12, distributorP12, password;
};

// Copies the widget's sources to dir/name, lets editConfig change config.xml, and packs them
// into dir/name.wgt; the package's bytes. Throws when wgtpack fails.
std::string pack(const std::string& dir, const std::string& name, const Signers& signers,
                 const std::function<std::string(const std::string&)>& editConfig = {});

}  // namespace widgetpack
