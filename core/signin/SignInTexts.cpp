// The sign-in's outcomes in the user's words, Russian or English: what happened, a blank line,
// what to do.
#include "Explain.h"
#include "TvCertificates.h"

namespace velmora::signin {

namespace {

// Joins whatever the service gave after the status, skipping empty parts: status 429 with name
// "X", no code and description "d" gives "HTTP 429, X: d"; with only a status, just "HTTP 429".
std::string ServiceWords(const ServiceError& e) {
  std::string words = "HTTP " + std::to_string(e.status);
  if (!e.name.empty()) words += ", " + e.name;
  if (!e.code.empty()) words += ", code " + e.code;
  if (!e.description.empty()) words += ": " + e.description;
  return words;
}

}  // namespace

// Each kind has one pair of texts; the part before the blank line says what happened and the part
// after says what to do, while Made, Cancelled and KeyFailed have no advice part.
std::string ExplainSignIn(const TvCertificatesResult& r, int lang) {
  // Only kRussian selects Russian; any other value, kEnglish or not, gives English.
  const bool ru = lang == kRussian;
  using Kind = TvCertificatesResult::Kind;
  switch (r.kind) {
    case Kind::Made:
      // The folder path is shown as given; authorKept adds a note that the author certificate is
      // the stored one rather than a new one.
      return ru ? "Сертификаты для этого телевизора получены и сохранены в папке " + r.folder +
                      (r.authorKept ? " (сертификат автора прежний)." : ".")
                : "This TV's certificates were made and saved in " + r.folder +
                      (r.authorKept ? " (the author certificate is the one you had)." : ".");
    case Kind::PortTaken:
      return ru ? "Другая программа уже слушает адрес " + r.detail +
                      ", на который служба Samsung возвращает браузер после входа.\n\nЗакройте её (например, другой "
                      "установщик или Tizen Studio) и попробуйте снова."
                : "Another program already listens on " + r.detail +
                      ", the address Samsung's sign-in sends the browser back to.\n\nClose it (another installer or "
                      "Tizen Studio, perhaps) and try again.";
    // detail here is the system's or the listener's words; the address in the text is written out
    // and does not come from the detail.
    case Kind::ListenFailed:
      return ru ? "Установщик не смог ждать ответа входа на 127.0.0.1:4794: " + r.detail +
                      ".\n\nПерезапустите установщик и попробуйте снова."
                : "The installer could not wait for the sign-in's answer on 127.0.0.1:4794: " + r.detail +
                      ".\n\nStart the installer again and try once more.";
    case Kind::TimedOut:
      return ru ? "Вход в учётную запись Samsung не завершён за 5 минут.\n\nНачните установку снова и войдите на "
                  "странице, которую откроет установщик."
                : "The Samsung account sign-in was not finished within 5 minutes.\n\nStart the installation again "
                  "and sign in on the page the installer opens.";
    case Kind::Cancelled:
      return ru ? "Вход в учётную запись Samsung прерван. Папка сертификатов не изменена."
                : "The Samsung account sign-in was stopped. The certificate folder is unchanged.";
    case Kind::MalformedCode:
      return ru ? "Ответ службы входа Samsung не удалось прочитать.\n\nПопробуйте войти снова. Если это повторится, "
                  "служба могла измениться: сообщите нам."
                : "Samsung's sign-in answer could not be read.\n\nTry signing in again. If it happens again, the "
                  "service may have changed: tell us.";
    // For NameNotResolved and ServiceTimedOut the detail is the service's base address, so it is
    // shown in parentheses as a name; for NoConnection and Tls it is the HTTP stack's words, shown
    // after a colon.
    case Kind::NameNotResolved:
      return ru ? "Имя службы сертификатов Samsung (" + r.detail +
                      ") не находится: похоже, у компьютера нет интернета или не отвечает DNS.\n\nПроверьте "
                      "подключение к интернету и попробуйте снова."
                : "The name of Samsung's certificate service (" + r.detail +
                      ") does not resolve: this PC seems to have no internet connection, or its DNS does not "
                      "answer.\n\nCheck the internet connection and try again.";
    case Kind::NoConnection:
      return ru ? "Служба сертификатов Samsung недоступна: " + r.detail +
                      ".\n\nПроверьте подключение к интернету (а также прокси и брандмауэр) и попробуйте снова."
                : "Samsung's certificate service could not be reached: " + r.detail +
                      ".\n\nCheck the internet connection (and any proxy or firewall) and try again.";
    case Kind::Tls:
      return ru ? "Не удалось защищённое соединение со службой сертификатов Samsung: " + r.detail +
                      ".\n\nУстановщик проверяет сертификат службы и без этого не продолжает. Проверьте дату и "
                      "время компьютера и не перехватывает ли защищённые соединения прокси или антивирус."
                : "The secure connection to Samsung's certificate service failed: " + r.detail +
                      ".\n\nThe installer checks the service's certificate and does not go on without it. Check "
                      "this PC's date and time, and whether a proxy or antivirus program intercepts secure "
                      "connections.";
    case Kind::ServiceTimedOut:
      return ru ? "Служба сертификатов Samsung (" + r.detail + ") не ответила вовремя.\n\nПопробуйте позже."
                : "Samsung's certificate service (" + r.detail + ") did not answer in time.\n\nTry again later.";
    case Kind::ServiceRefused:
      // 401 and 403 get their own advice; the service's status, name, code and description are
      // quoted in every ServiceRefused text so the user can report them.
      if (r.service.status == 401) {
        return ru ? "Служба сертификатов Samsung не приняла вход (" + ServiceWords(r.service) +
                        ").\n\nВойдите снова: начните установку ещё раз."
                  : "Samsung's certificate service did not accept the sign-in (" + ServiceWords(r.service) +
                        ").\n\nSign in again: start the installation once more.";
      }
      // A 403 is presented as too many requests, with a later retry as the advice.
      if (r.service.status == 403) {
        return ru ? "Служба сертификатов Samsung отказала (" + ServiceWords(r.service) +
                        "): слишком много запросов.\n\nПопробуйте позже, например через час."
                  : "Samsung's certificate service refused (" + ServiceWords(r.service) +
                        "): too many requests.\n\nTry again later, in an hour or so.";
      }
      // Any other status lands here, with the service's words for the user to report.
      return ru ? "Служба сертификатов Samsung отказала: " + ServiceWords(r.service) +
                      ".\n\nПопробуйте позже. Если отказ повторится, сообщите нам эти слова."
                : "Samsung's certificate service refused: " + ServiceWords(r.service) +
                      ".\n\nTry again later. If it refuses again, tell us these words.";
    // detail is CheckIssued's or FromService's reason, ending without a full stop, so the text
    // adds one.
    case Kind::BadAnswer:
      return ru ? "Служба сертификатов Samsung прислала сертификат, которым нельзя пользоваться: " + r.detail +
                      ". Ничего не сохранено.\n\nПопробуйте позже."
                : "Samsung's certificate service sent a certificate the installer cannot use: " + r.detail +
                      ". Nothing was saved.\n\nTry again later.";
    // detail is the text of the exception thrown while making the key, building the PKCS#12 file
    // or reading it back.
    case Kind::KeyFailed:
      return ru ? "Система не смогла создать ключ или файл сертификата: " + r.detail + "."
                : "The system could not make a key or a certificate file: " + r.detail + ".";
    // A failure to read the stored files, a failure to save the new ones and a missing home folder
    // all end here.
    case Kind::FolderNotSaved:
      return ru ? "Папку сертификатов не удалось прочитать или записать: " + r.detail +
                      ".\n\nПроверьте права на папку и свободное место."
                : "The certificate folder could not be read or written: " + r.detail +
                      ".\n\nCheck the folder's permissions and the free space.";
  }
  // Reached only for a kind value outside the enumerators, since every case returns; the caller
  // then gets an empty text.
  return {};
}

}  // namespace velmora::signin
