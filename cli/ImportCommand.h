// velmora-install --import-certificates: the user's own certificate pair into the folder the
// installations sign the widget with.
#pragma once

#include <string>
#include <vector>

namespace cli {

// `args`: the words after --import-certificates, AUTHOR.p12 DISTRIBUTOR.p12 [--password-file
// FILE]. Without --password-file the password is the first line of the standard input, asked
// for without echo on a terminal. Returns the exit status: 0 stored, 2 a wrong command line,
// `refused` when the pair is refused or cannot be stored (the folder then stays as it was).
int ImportCertificates(const std::vector<std::string>& args, int lang, int refused);

}  // namespace cli
