/*
 * Imports an author and a distributor certificate file into the default certificate folder and
 * reports, in Russian or English, where they went and which TV DUIDs they list. ImportCertificates
 * parses the arguments, takes the password from a file or from standard input through AskPassword,
 * and hands everything to velmora::signing::ImportCertificates. A SigningError from either step
 * becomes one line on stderr, built by RefusalText from the kRefusals table, and the caller's
 * `refused` status. Bad arguments print the usage and return 2.
 */
#include "ImportCommand.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "CertificateFolder.h"
#include "Explain.h"
#include "PrivateFiles.h"

namespace cli {
namespace {

using velmora::signing::SigningProblem;

// The texts are UTF-8, so the char8_t pointer is read as char; any language other than kRussian
// gets the English text, and the subject is appended as it is.
std::string Say(int lang, const char8_t* russian, const char8_t* english, const std::string& subject = {}) {
  return reinterpret_cast<const char*>(lang == velmora::kRussian ? russian : english) + subject;
}

struct Refusal {
  SigningProblem problem;
  const char8_t* russian;  // followed by the file
  const char8_t* english;
};

// The subject of the error (a file name or a certificate) follows each text, which is why every
// text ends in a space or a colon.
const Refusal kRefusals[] = {
    {SigningProblem::WrongPassword, u8"Пароль не подходит к файлу ", u8"The password does not open "},
    {SigningProblem::KeyMismatch, u8"Закрытый ключ не соответствует сертификату в файле ",
     u8"The private key does not belong to the certificate in "},
    {SigningProblem::NoDuid, u8"Сертификат дистрибьютора не содержит ни одного DUID телевизора: ",
     u8"The distributor certificate lists no TV (DUID): "},
    {SigningProblem::Expired, u8"Срок действия сертификата истёк: ", u8"The certificate has expired: "},
    {SigningProblem::NotYetValid, u8"Сертификат ещё не действует (проверьте часы компьютера): ",
     u8"The certificate is not valid yet (check this PC's clock): "},
    {SigningProblem::NoIssuer, u8"В файле нет сертификата выдавшего его центра, и это не центр Samsung: ",
     u8"The file holds no certificate of the CA that issued its certificate, and it is none of Samsung's: "},
};

// Problems without a row here get a generic prefix with the exception's own message.
std::string RefusalText(const velmora::signing::SigningError& e, int lang) {
  for (const Refusal& r : kRefusals)
    if (r.problem == e.problem) return Say(lang, r.russian, r.english, e.subject);
  return Say(lang, u8"Не удалось: ", u8"Failed: ", e.what());
}

// The first line of the standard input; on a terminal asked for, without echo.
std::string AskPassword(int lang) {
  termios saved{};
  // Standard input counts as a terminal only if its settings can also be read, since they must be
  // restored afterwards; piped input gets no prompt and keeps its echo settings.
  const bool terminal = ::isatty(0) == 1 && ::tcgetattr(0, &saved) == 0;
  if (terminal) {
    // Echo off before the question: whatever is typed after it stays unseen.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(0, TCSANOW, &quiet);
    std::fputs(Say(lang, u8"Пароль сертификатов: ", u8"Password of the certificates: ").c_str(), stderr);
  }
  // Only the first line is read; at end of input the line stays empty.
  std::string line;
  std::getline(std::cin, line);
  // The newline on stderr stands in for the one the user typed without echo, so later output
  // starts on a fresh line.
  if (terminal) {
    ::tcsetattr(0, TCSANOW, &saved);
    std::fputs("\n", stderr);
  }
  return velmora::signing::PasswordLine(velmora::signing::AsBytes(line));
}

}  // namespace

// Exactly two file names are needed, and --password-file is taken once; any other dash argument, a
// repeated --password-file or a third file name empties the list and ends the loop, which leads to
// the usage text.
int ImportCertificates(const std::vector<std::string>& args, int lang, int refused) {
  std::vector<std::string> files;
  std::string passwordFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password-file" && i + 1 < args.size() && passwordFile.empty())
      passwordFile = args[++i];
    else if (args[i].rfind("-", 0) == 0 || files.size() == 2)
      files.clear(), i = args.size();
    else
      files.push_back(args[i]);
  }
  if (files.size() != 2) {
    std::fputs(Say(lang,
                   u8"Использование: velmora-install --import-certificates АВТОР.p12 ДИСТРИБЬЮТОР.p12 "
                   u8"[--password-file ФАЙЛ]\n",
                   u8"Usage: velmora-install --import-certificates AUTHOR.p12 DISTRIBUTOR.p12 [--password-file FILE]\n")
                   .c_str(),
               stderr);
    // Status 2 marks a usage error, apart from `refused`, which the caller chooses for a
    // certificate that was turned down.
    return 2;
  }
  const std::string folder = velmora::signing::DefaultCertificateFolder();
  try {
    const std::string password = passwordFile.empty()
                                     ? AskPassword(lang)
                                     : velmora::signing::PasswordLine(velmora::signing::ReadRequiredFile(passwordFile));
    std::string duids;
    for (const std::string& duid : velmora::signing::ImportCertificates(files[0], files[1], password, folder))
      duids += (duids.empty() ? "" : ", ") + duid;
    // Results go to stdout, while the prompt and refusals go to stderr.
    std::printf("%s\n", Say(lang, u8"Сертификаты сохранены в ", u8"The certificates are saved in ", folder).c_str());
    std::printf("%s\n", Say(lang, u8"Телевизоры (DUID): ", u8"TVs (DUID): ", duids).c_str());
    return 0;
  } catch (const velmora::signing::SigningError& e) {
    std::fprintf(stderr, "%s\n", RefusalText(e, lang).c_str());
    return refused;
  }
}

}  // namespace cli
