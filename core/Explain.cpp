/*
 * Gives the user's explanation of a failure cause and of a sweep's findings, in Russian or
 * English. kTexts holds one row per cause with both texts as UTF-8 literals. Explain picks the row
 * for the cause and replaces each %NAME% placeholder with the matching ExplainFields value.
 * ExplainFoundTvs builds one line per found TV and shows a model only when ShownModel accepts it.
 */
#include "Explain.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace velmora {

namespace {

// One row of kTexts. Explain searches the rows by cause, so each cause should appear once and
// Unknown must stay the last row, because the last row is the fallback.
struct CauseText {
  Cause cause;
  // UTF-8 text shown for any lang other than kEnglish, with placeholders still to be replaced.
  const char8_t* russian;
  // The same message for kEnglish, with the same placeholders as the Russian text so both get the
  // same fields.
  const char8_t* english;
};

// %ADDRESS%, %THISPC%, %TVHOSTPC%, %SERIES%, %FILE%, %TOOL%, %LOGS%, %DUID% and %DETAIL% stand
// for the fields.
const CauseText kTexts[] = {
    {Cause::AnotherInstallation,
     u8"На этом компьютере уже идёт другая установка (в другом окне программы установки или в терминале).\n\n"
     u8"Дождитесь её окончания и повторите установку. Ничего не сделано.",
     u8"Another installation is running on this PC (in another installer window or in a terminal).\n\nWait "
     u8"until it ends, then install again. Nothing was done."},
    {Cause::LogFolderUnusable,
     u8"Программа установки не может записать журналы в папку %FILE%: на её месте файл, или запись в неё "
     u8"запрещена.\n\nЗапустите программу установки из другой папки (например, с Рабочего стола) или удалите "
     u8"мешающий файл. Установка не начиналась.",
     u8"The installer cannot write its logs into the folder %FILE%: a file of that name is in the way, or the "
     u8"folder cannot be written.\n\nRun the installer from another folder (the Desktop, say) or remove the file "
     u8"in the way. Nothing was installed."},
    {Cause::LogFolderShared,
     u8"Папка журналов %FILE% не только ваша: в неё могут писать другие пользователи этого компьютера, или это "
     u8"ссылка на другую папку. Журналы могли бы подменить ссылками на чужие файлы.\n\nВыберите для журналов "
     u8"свою папку и повторите установку. Установка не начиналась.",
     u8"The log folder %FILE% is not yours alone: other users of this computer can write it, or it is a link to "
     u8"another folder. Someone could put links to other files in place of the logs.\n\nChoose a folder of "
     u8"your own for the logs and install again. Nothing was installed."},
    {Cause::NotOurFile,
     u8"В рабочей папке уже есть файл %FILE%, и это не файл программы установки (возможно, ваш). Программа "
     u8"установки заменила бы его и удалила, поэтому остановилась; файл не тронут.\n\nПереместите или "
     u8"переименуйте этот файл и повторите установку. Установка не начиналась.",
     u8"The working folder already holds %FILE%, which is not the installer's own (yours, perhaps). The "
     u8"installer would replace it and then delete it, so it stopped; the file is untouched.\n\nMove or rename "
     u8"that file, then install again. Nothing was installed."},
    {Cause::OldLogStuck,
     u8"Журнал прошлой установки %FILE% открыт другой программой и не удаляется.\n\nЗакройте программу, которая "
     u8"его держит (редактор, антивирус), и повторите установку. Установка не начиналась.",
     u8"The log of an earlier installation %FILE% is held open by another program and cannot be removed.\n\n"
     u8"Close the program that holds it (an editor, an antivirus scan) and install again. Nothing was installed."},
    {Cause::ToolDidNotRun,
     u8"Инструмент установки %TOOL% не запустился: его журнал пуст или не создан. Обычно его блокирует "
     u8"антивирус, или программа установки скачана не полностью.\n\nРазрешите программу установки в антивирусе "
     u8"или скачайте её заново и повторите установку.",
     u8"The installer's tool %TOOL% did not run: its log is empty or missing. Usually an antivirus program "
     u8"blocks it, or the installer was not downloaded completely.\n\nAllow the installer in your antivirus "
     u8"program or download it again, then install again."},
    {Cause::AuthRequired,
     u8"Телевизор %ADDRESS% запрашивает ключ авторизации и не принял ключ этого компьютера.\n\nЕсли телевизор "
     u8"спрашивал на экране, разрешить ли этот компьютер, выберите \"Разрешить\" и повторите установку; иначе "
     u8"сообщите в поддержку модель телевизора.",
     u8"The TV at %ADDRESS% asks for an authentication key and refused this PC's key.\n\nIf the TV asked on its "
     u8"screen whether to allow this PC, choose Allow and install again; otherwise tell support the TV's model."},
    {Cause::KeyNotAllowed,
     u8"Телевизор %ADDRESS% спросил на экране, разрешить ли подключение этого компьютера, и ответа не "
     u8"получил.\n\nПовторите установку и, когда телевизор спросит, выберите пультом \"Разрешить\".",
     u8"The TV at %ADDRESS% asked on its screen whether to allow this PC, and got no answer.\n\nInstall again "
     u8"and, when the TV asks, choose Allow with its remote."},
    {Cause::TvUnreachable,
     u8"Телевизор не отвечает по адресу %ADDRESS%: он выключен, адрес введён неверно или компьютер "
     u8"находится в другой сети.\n\nПроверьте адрес телевизора (пункты 2.1-2.3 инструкции) и что компьютер "
     u8"и телевизор подключены к одной сети.",
     u8"The TV does not answer at %ADDRESS%: it is switched off, the address is wrong, or the PC is in "
     u8"another network.\n\nCheck the TV's address (manual steps 2.1-2.3) and that the PC and the TV are in "
     u8"the same network."},
    {Cause::DeveloperModeOff,
     u8"На телевизоре выключен режим разработчика.\n\nВключите его, как описано в пункте 1 инструкции.",
     u8"Developer mode is off on the TV.\n\nTurn it on as step 1 of the manual describes."},
    {Cause::OtherHostPc,
     u8"Телевизор принимает подключения только от другого компьютера (%TVHOSTPC%).\n\nВ поле \"Host PC IP\" "
     u8"на телевизоре введите адрес этого компьютера %THISPC% и перезагрузите телевизор из розетки "
     u8"(пункты 1.3-1.7 инструкции).",
     u8"The TV accepts connections only from another PC (%TVHOSTPC%).\n\nEnter this PC's address %THISPC% "
     u8"in the TV's \"Host PC IP\" field and restart the TV from the outlet (manual steps 1.3-1.7)."},
    {Cause::NotInEffect,
     u8"Режим разработчика включён для этого компьютера, но подключиться не удалось: он ещё не вступил в "
     u8"силу, или подключение блокирует брандмауэр.\n\nПерезагрузите телевизор из розетки (пункты 1.5-1.7 "
     u8"инструкции) и разрешите программе установки доступ к сети в брандмауэре.",
     u8"Developer mode is on for this PC, yet the connection failed: it has not taken effect yet, or a "
     u8"firewall blocks the connection.\n\nRestart the TV from the outlet (manual steps 1.5-1.7) and allow "
     u8"the installer through the firewall."},
    {Cause::NoConnectionUnexplained,
     u8"Не удалось подключиться к телевизору %ADDRESS%.\n\nПроверьте, что на телевизоре включён режим "
     u8"разработчика и в поле \"Host PC IP\" указан адрес этого компьютера, затем перезагрузите телевизор "
     u8"из розетки (пункт 1 инструкции).",
     u8"The installer could not connect to the TV at %ADDRESS%.\n\nCheck that developer mode is on and that "
     u8"the TV's \"Host PC IP\" is this PC's address, then restart the TV from the outlet (manual step 1)."},
    {Cause::Locked, u8"Телевизор заблокирован.\n\nРазблокируйте его и повторите установку.",
     u8"The TV is locked.\n\nUnlock it and install again."},
    {Cause::WrongSeries,
     u8"На телевизоре нет папки для загрузки выбранной серии ТВ.\n\nВыберите серию \"%SERIES%\" и повторите "
     u8"установку. Серия - это буква после размера экрана в названии модели (UE43RU7400: R): J и K (2015-2016) - "
     u8"\"J,K\"; M, N, Q, R, T и все более поздние (A, B, C, D ... 2021-2025) - \"M,N,Q,R,T\".",
     u8"The TV has no upload folder of the chosen TV series.\n\nChoose the series \"%SERIES%\" and install "
     u8"again. The series is the letter after the screen size in the model name (UE43RU7400: R): J and K "
     u8"(2015-2016) take \"J,K\"; M, N, Q, R, T and every later letter (A, B, C, D ... 2021-2025) take "
     u8"\"M,N,Q,R,T\"."},
    {Cause::PushFailed,
     u8"Не удалось скопировать виджет на телевизор, поэтому он не установлен (копия, оставшаяся на телевизоре "
     u8"от прошлой установки, не в счёт).\n\nПроверьте, что на телевизоре есть свободное место и он остаётся в "
     u8"сети, и повторите установку.",
     u8"The widget could not be copied onto the TV, so it was not installed (a copy left on the TV by an earlier "
     u8"installation does not count).\n\nCheck that the TV has free space and stays connected, then install "
     u8"again."},
    {Cause::AuthorMismatch,
     u8"На телевизоре уже есть копия виджета, подписанная другим автором, и удалить её не удалось.\n\n"
     u8"Удалите виджет на телевизоре и повторите установку.",
     u8"Another copy of the widget, signed by someone else, is on the TV and could not be removed.\n\n"
     u8"Remove the widget on the TV, then install again."},
    {Cause::ClockWrong,
     u8"По часам телевизора подпись виджета ещё не действует: на нём неверные дата и время.\n\nУстановите "
     u8"на телевизоре правильные дату и время и повторите установку.",
     u8"By the TV's clock the widget's signature is not valid yet: its date and time are wrong.\n\nSet the "
     u8"TV's date and time, then install again."},
    {Cause::NeedsTvSignature,
     u8"Этот телевизор (2023 года или новее, или обновлённый) устанавливает только виджет, подписанный для "
     u8"него самого, а ни один ваш сертификат не содержит его DUID %DUID%.\n\nПоложите пару сертификатов "
     u8"автора и дистрибьютора, в которой указан этот DUID, в папку %FILE% (author.p12, distributor.p12 и "
     u8"password.txt, см. README) и повторите установку.",
     u8"This TV (2023 or later, or updated) installs only a widget signed for it, and none of your "
     u8"certificates lists its DUID %DUID%.\n\nPut an author and distributor certificate pair that lists this "
     u8"DUID into the folder %FILE% (author.p12, distributor.p12 and password.txt, see README), then install "
     u8"again."},
    {Cause::TvDuidUnknown,
     u8"Этот телевизор устанавливает только виджет, подписанный для него самого, но на три запроса не сообщил "
     u8"свой DUID (идентификатор телевизора).\n\nПерезагрузите телевизор и повторите установку.",
     u8"This TV installs only a widget signed for it, but it did not say its DUID (the TV's identifier) when "
     u8"asked three times.\n\nRestart the TV, then install again."},
    {Cause::CertificateExpired,
     u8"Срок действия сертификата в файле %FILE% истёк, поэтому виджет нельзя подписать для этого телевизора "
     u8"(DUID %DUID%).\n\nСоздайте новую пару сертификатов для этого телевизора, положите её в папку "
     u8"сертификатов (см. README) и повторите установку.",
     u8"The certificate in %FILE% has expired, so the widget cannot be signed for this TV (DUID %DUID%).\n\n"
     u8"Make a new certificate pair for this TV and put it into the certificate folder (see README), then "
     u8"install again."},
    {Cause::CertificateNotYetValid,
     u8"По часам этого компьютера сертификат в файле %FILE% ещё не действует.\n\nПроверьте дату и время на "
     u8"компьютере и повторите установку.",
     u8"By this PC's clock the certificate in %FILE% is not valid yet.\n\nCheck this PC's date and time, then "
     u8"install again."},
    {Cause::CertificatePassword,
     u8"Пароль из password.txt не подходит к файлу %FILE%.\n\nЗапишите пароль сертификатов первой строкой в "
     u8"файл password.txt рядом с ним и повторите установку.",
     u8"The password in password.txt does not open %FILE%.\n\nPut the certificates' password as the first line "
     u8"of password.txt beside it, then install again."},
    {Cause::CertificateUnusable,
     u8"Файлом сертификата %FILE% нельзя подписать виджет: %DETAIL%.\n\nПоложите в папку сертификатов пару, "
     u8"созданную для этого телевизора (DUID %DUID%; см. README), и повторите установку.",
     u8"The certificate file %FILE% cannot sign the widget: %DETAIL%.\n\nPut a certificate pair made for this "
     u8"TV (DUID %DUID%) into the certificate folder (see README), then install again."},
    {Cause::SigningFailed,
     u8"Не удалось подписать виджет для этого телевизора: %FILE%: %DETAIL%.\n\nПерезагрузите компьютер и "
     u8"повторите установку.",
     u8"The widget could not be signed for this TV: %FILE%: %DETAIL%.\n\nRestart the PC, then install "
     u8"again."},
    {Cause::CertificateNotTrusted,
     u8"Телевизор отказался от виджета, подписанного для него вашими сертификатами (DUID %DUID%): он не "
     u8"доверяет центру, который их выдал.\n\nИспользуйте пару сертификатов, выданную для этого телевизора "
     u8"центром сертификации Samsung, и повторите установку.",
     u8"The TV refused the widget signed for it with your certificates (DUID %DUID%): it does not trust the CA "
     u8"that issued them.\n\nUse a certificate pair issued for this TV by Samsung's certificate service, then "
     u8"install again."},
    {Cause::PrivilegeLevel,
     u8"Телевизор отказался от подписи виджета: сертификат дистрибьютора не того уровня (Public), а виджету "
     u8"нужен уровень Partner.\n\nИмпортируйте пару сертификатов с сертификатом дистрибьютора уровня Partner "
     u8"и повторите установку.",
     u8"The TV refused the widget's signature: the distributor certificate is of the wrong level (Public), "
     u8"and the widget needs Partner.\n\nImport a certificate pair whose distributor certificate is of the "
     u8"Partner level, then install again."},
    {Cause::PackageDamaged, u8"Файл виджета в программе установки повреждён.\n\nСкачайте программу установки заново.",
     u8"The widget file inside the installer is damaged.\n\nDownload the installer again."},
    {Cause::NoSpace,
     u8"На телевизоре не хватает свободного места.\n\nУдалите ненужные приложения на телевизоре и повторите "
     u8"установку.",
     u8"There is not enough free space on the TV.\n\nRemove some apps on the TV, then install again."},
    {Cause::NotKept,
     u8"Телевизор сообщил, что установка завершена, но виджета нет в списке его приложений.\n\n"
     u8"Перезагрузите телевизор и повторите установку.",
     u8"The TV reported the installation complete, but the widget is not in its app list.\n\nRestart the "
     u8"TV and install again."},
    {Cause::Unknown,
     u8"Причину определить не удалось; подробности в файлах папки %LOGS%.\n\nВыполните пункт 4 инструкции.",
     u8"The cause could not be found; the files of the %LOGS% folder have the details.\n\nFollow step 4 of "
     u8"the manual."},
};

// The u8 literals are char8_t and do not mix with std::string. This views the same UTF-8 bytes as
// char so they can be appended and concatenated.
const char* Text(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The model as the TV names it, when it looks like one: it goes into a message box.
std::string ShownModel(const std::string& model) {
  // The TV's own model string goes into a message box, so it is limited to 1 to 32 characters.
  // Empty or longer input gives an empty result, which the caller takes as "no model".
  if (model.empty() || model.size() > 32) return std::string();
  // Only ASCII letters, digits, '_' and '-' pass. "UE43RU7400" is kept, while "UE43 RU7400" (a
  // blank) or any byte outside ASCII drops the model, and the line shows the address alone.
  for (char c : model)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return std::string();
  return model;
}

}  // namespace

// Each found TV yields one sentence. The language test matches Explain: only kEnglish gives
// English, and every other lang value gives Russian.
std::string ExplainFoundTvs(const std::vector<FoundTv>& found, int lang) {
  const bool english = lang == kEnglish;
  // An empty sweep gives a single sentence saying no other TV answered, instead of an empty
  // string. The word "either" fits its use after the TvUnreachable text, which ExplainResult
  // appends it to.
  if (found.empty())
    return Text(english ? u8"No TV answered on this PC's networks either."
                        : u8"В сетях этого компьютера не ответил и ни один другой телевизор.");
  std::string text;
  for (const FoundTv& tv : found) {
    const std::string model = ShownModel(tv.info.model);
    // The address text, followed by " (UE43RU7400)" when the model passed ShownModel and by
    // nothing when it did not. The same named string goes into both languages' sentences.
    const std::string named = tv.address.Text() + (model.empty() ? "" : " (" + model + ")");
    // Lines are joined by one newline, with none before the first and none after the last, so the
    // caller can append the result after a blank line.
    if (!text.empty()) text += "\n";
    // The Russian pieces pass through Text so that the char8_t literals join the std::string; the
    // English ones are plain char literals.
    text += english ? "A TV answers at " + named + ": type that address."
                    : Text(u8"По адресу ") + named + Text(u8" отвечает телевизор: введите этот адрес.");
  }
  return text;
}

std::string Explain(Cause cause, int lang, const ExplainFields& fields) {
  // The last row is the fallback, so a cause with no row, such as Cause::None or
  // Cause::AskDeviceInfo, gets the Unknown text. The loop does not stop at a match, so with
  // duplicate rows the later one would win.
  const CauseText* entry = &kTexts[std::size(kTexts) - 1];
  for (const CauseText& t : kTexts)
    if (t.cause == cause) entry = &t;
  // Only kEnglish selects English; any other value, not just kRussian, selects the Russian text.
  std::string text = reinterpret_cast<const char*>(lang == kEnglish ? entry->english : entry->russian);
  // Each placeholder name is paired with a pointer into fields, so no field is copied before it is
  // needed. The array order is also the order of replacement.
  const std::pair<const char*, const std::string*> names[] = {
      {"%ADDRESS%", &fields.address},    {"%THISPC%", &fields.thisPc}, {"%TVHOSTPC%", &fields.tvHostPc},
      {"%SERIES%", &fields.otherSeries}, {"%FILE%", &fields.file},     {"%TOOL%", &fields.tool},
      {"%LOGS%", &fields.logFolder},     {"%DUID%", &fields.duid},     {"%DETAIL%", &fields.detail}};
  // Each search resumes just past the value just inserted. A value holding its own placeholder is
  // therefore not expanded again, and the loop cannot run forever. For example, %FILE% at offset
  // 40 replaced by a 7-character path makes the next search start at 47. An empty value resumes at
  // the same offset, where the removed name no longer is. A value inserted for an earlier name
  // that contains a later name (an address holding "%FILE%") is expanded by that later pass.
  for (const auto& [name, value] : names)
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value->size()))
      text.replace(at, strlen(name), *value);
  // Placeholders a text does not use leave it unchanged, and any field without a placeholder in
  // the chosen text is never shown.
  return text;
}

}  // namespace velmora
