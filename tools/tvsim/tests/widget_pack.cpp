/*
 * Builds a signed .wgt package for a test. It copies the widget's five source files from
 * WIDGET_SRC_DIR into dir/name, lets the optional editConfig rewrite the copied config.xml, and
 * runs the wgtpack executable with the given author and distributor PKCS#12 files and fixed
 * settings. The fixed --mtime gives the same archive timestamps on every run, and both signers get
 * the same password, prefixed with "pass:".
 */
#include "widget_pack.h"

#include <stdexcept>

#include "harness.h"

namespace widgetpack {

std::string pack(const std::string& dir, const std::string& name, const Signers& signers,
                 const std::function<std::string(const std::string&)>& editConfig) {
  const std::string src = dir + "/" + name;
  for (const char* f : {"config.xml", "index.html", "main.js", "css/style.css", "wgt_ico.png"})
    harness::writeFile(src + "/" + f, harness::readFile(std::string(WIDGET_SRC_DIR) + "/" + f));
  // editConfig only sees the copy, so the shared sources in WIDGET_SRC_DIR stay as they are; an
  // empty function leaves config.xml exactly as copied.
  if (editConfig) harness::writeFile(src + "/config.xml", editConfig(harness::readFile(src + "/config.xml")));
  const std::string out = dir + "/" + name + ".wgt", pass = "pass:" + signers.password;
  auto r = harness::run({WGTPACK_EXE,
                         "--src",
                         src,
                         "--author",
                         signers.authorP12,
                         "--author-pass",
                         pass,
                         "--distributor",
                         signers.distributorP12,
                         "--distributor-pass",
                         pass,
                         "--portal-url",
                         "https://portal.velmora.example/tv/",
                         "--widget-host",
                         "velmora.example",
                         "--author-href",
                         "https://www.velmora.example/",
                         "--author-email",
                         "support@velmora.example",
                         "--mtime",
                         "2025-01-01T00:00:00",
                         "-o",
                         out},
                        {});
  // A non-zero exit becomes an exception carrying wgtpack's error output, so a failing test shows
  // why packing failed; on success the package is read back from out.
  if (r.status != 0) throw std::runtime_error("wgtpack failed: " + r.err);
  return harness::readFile(out);
}

}  // namespace widgetpack
