/*
 * Holds each message in Russian and English and fills in its %1 and %2 placeholders. Say picks the
 * language by the number LanguageOf derives from --lang or from the locale variables of the
 * environment.
 */
#include "Texts.h"

#include <cstdlib>

#include "Explain.h"

namespace cli {

namespace {

struct Pair {
  const char8_t* russian;
  const char8_t* english;
};

// Say indexes this table by the Text id without a bounds check, so the entries must keep the order
// of the ids.
const Pair kTexts[] = {
    {u8"Использование: velmora-install [--series J,K|M,N,Q,R,T] [--lang ru|en] [--logs ПАПКА] [--sign-in] АДРЕС_ТВ\n"
     u8"               velmora-install [--lang ru|en] --find\n"
     u8"               velmora-install --import-certificates АВТОР.p12 ДИСТРИБЬЮТОР.p12 [--password-file ФАЙЛ]\n"
     u8"Устанавливает виджет Velmora на телевизор в режиме разработчика; --find ищет телевизоры в сетях "
     u8"этого компьютера.\nБез --series серия определяется по ответу телевизора. Журналы шагов пишутся в "
     u8"--logs (по умолчанию ./velmora-logs).\nТелевизору 2023 года и новее нужен сертификат со своим DUID: установщик "
     u8"предлагает войти в учётную запись Samsung и получить его; --sign-in входит без вопроса.\n",
     u8"Usage: velmora-install [--series J,K|M,N,Q,R,T] [--lang ru|en] [--logs DIR] [--sign-in] TV_ADDRESS\n"
     u8"       velmora-install [--lang ru|en] --find\n"
     u8"       velmora-install --import-certificates AUTHOR.p12 DISTRIBUTOR.p12 [--password-file FILE]\n"
     u8"Installs the Velmora widget onto a TV in developer mode; --find looks for TVs on this PC's "
     u8"networks.\nWithout --series the TV's own answer picks the series. The step logs go into --logs "
     u8"(default ./velmora-logs).\nA TV from 2023 on needs a certificate listing its DUID: the installer offers to "
     u8"sign "
     u8"in with your Samsung account to make it; --sign-in signs in without asking.\n"},
    {u8"«%1» - не адрес телевизора: нужны четыре числа от 0 до 255 через точку, например 192.168.1.23. "
     u8"Ничего не запускалось.",
     u8"\"%1\" is not a TV address: give four numbers 0 to 255 with dots, such as 192.168.1.23. Nothing was "
     u8"run."},
    {u8"Не найден файл программы установки: %1. Переустановите пакет velmora-installer.",
     u8"A file of the installer is missing: %1. Reinstall the velmora-installer package."},
    {u8"Установка виджета на телевизор %1", u8"Installing the widget onto the TV at %1"},
    {u8"Серия ТВ: %1", u8"TV series: %1"},
    {u8"Серия ТВ по ответу телевизора: %1", u8"TV series by the TV's answer: %1"},
    {u8"Виджет установлен. Найдите его в Smart Hub на телевизоре.",
     u8"The widget is installed. Find it in Smart Hub on the TV."},
    {u8"Установка не удалась.", u8"The installation failed."},
    {u8"Журналы шагов: %1", u8"Step logs: %1"},
    {u8"Установка прервана: следующие шаги не выполнялись.", u8"Installation stopped: no further step was run."},
    {u8"Поиск телевизоров: опрашиваю %1 адресов в сетях этого компьютера...",
     u8"Looking for TVs: asking %1 addresses on this PC's networks..."},
    {u8"За %1 с ни один телевизор не ответил. Проверьте, что телевизор включён и подключён к той же сети.",
     u8"No TV answered within %1 s. Check that the TV is on and in the same network as this PC."},
    {u8"Телевизоров найдено: %1 (за %2 с)", u8"TVs found: %1 (in %2 s)"},
    {u8"режим разработчика включён, Host PC IP %1", u8"developer mode on, Host PC IP %1"},
    {u8"режим разработчика выключен", u8"developer mode off"},
    {u8"(этот компьютер)", u8"(this PC)"},
    {u8"(другой компьютер)", u8"(another PC)"},
    {u8"Войти в учётную запись Samsung, чтобы получить сертификат для этого телевизора (DUID %1)? [y/N] ",
     u8"Sign in with your Samsung account to make this TV's certificate (DUID %1)? [y/N] "},
};

// The search resumes just past the inserted value, so a value that contains the key is not
// replaced again; "%1 or %1" with "x" becomes "x or %1", and the search from position 1 then finds
// the second key.
void Replace(std::string& text, const char* name, const std::string& value) {
  const std::string key = name;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

// For example, the English "TVs found: %1 (in %2 s)" with first "3" and second "5" gives "TVs
// found: 3 (in 5 s)". A text with no placeholder comes back unchanged.
std::string Say(Text id, int lang, const std::string& first, const std::string& second) {
  const Pair& pair = kTexts[id];
  // Any lang other than kRussian gets English; the u8 literals are char8_t, so they need the cast
  // to build a std::string.
  std::string text = reinterpret_cast<const char*>(lang == velmora::kRussian ? pair.russian : pair.english);
  Replace(text, "%1", first);
  Replace(text, "%2", second);
  return text;
}

// An explicit ru or en wins; any other value, empty included, falls through to the environment.
int LanguageOf(const std::string& option) {
  if (option == "ru") return velmora::kRussian;
  if (option == "en") return velmora::kEnglish;
  // The first non-empty variable decides alone, in the POSIX precedence order: LC_ALL=C with
  // LANG=ru_RU.UTF-8 gives English, while LANG=ru_RU.UTF-8 on its own gives Russian because it
  // starts with ru.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string(value).rfind("ru", 0) == 0 ? velmora::kRussian : velmora::kEnglish;
  }
  return velmora::kEnglish;
}

}  // namespace cli
