/*
 * Builds the window's text table once: seventeen Russian-English pairs, each text written as a
 * UTF-8 literal and widened to vcl::String, pushed Russian first into one vector of 34 entries
 * that TLangText receives. The two installation manuals form the fourteenth pair and are composed
 * from fragments rather than written as one literal. CreateLangText builds the table and points
 * langText at it; until then langText is null. Moving, adding or removing a pair shifts the
 * position of every later text in the vector.
 */
#include "LangText.h"

#include <initializer_list>

namespace {

// The texts are kept as UTF-8 (u8 literals: no code page can change them) and widened once at
// start-up: Cyrillic takes two bytes either way, Latin one instead of two, in a download that
// must stay small.
vcl::String Widen(const char8_t* text) {
  // char8_t and char share size and representation, so the bytes are reused as they are.
  const char* bytes = reinterpret_cast<const char*>(text);
  // The length is in bytes up to the terminating null, not in characters: u8"Язык" gives 8, and
  // u8"Language" gives 8 too.
  return vcl::Utf8ToString(bytes, std::char_traits<char>::length(bytes));
}

// The manuals are composed from their fragments; every fragment but the last ends with a line
// feed, so the manual ends without one.
vcl::String Compose(std::initializer_list<const char8_t*> fragments) {
  vcl::String text;
  // Fragments are joined in list order with nothing between them, so the line feeds inside the
  // fragments are the only breaks.
  for (const char8_t* f : fragments) text += Widen(f);
  return text;
}

const TLangText* BuildLangText() {
  std::vector<vcl::String> texts;
  // This sets only capacity; the number of texts comes from the calls below, not from
  // txtPairCount.
  texts.reserve(txtPairCount * 2);
  // Each call appends exactly two entries, Russian then English, which keeps Russian texts at even
  // positions and English ones at odd positions.
  auto pair = [&texts](const char8_t* russian, const char8_t* english) {
    texts.push_back(Widen(russian));
    texts.push_back(Widen(english));
  };
  pair(u8"Выполняется установка виджета", u8"Widget installation in progress");
  pair(u8"Язык", u8"Language");
  pair(u8"IP Адрес ПК", u8"IP Address PC");
  pair(u8"* Если отображается более одного IP адреса - используйте тот который расположен в одной подсети с ТВ",
       u8"* If more than one IP address is displayed, use the one located on the same subnet as the TV.");
  pair(u8"Обновить IP", u8"Refresh IP");
  pair(u8"Серия ТВ", u8"Series TV");
  pair(u8"Установить Виджет", u8"Widget Install");
  pair(u8"IP Адрес телевизора", u8"IP Address TV");
  pair(u8"Установка Виджета", u8"Widget Installation");
  pair(u8"Введите IP вашего ТВ, Выберите его серию, Нажмите \"Установить виджет\"",
       u8"Enter the IP of your TV, Select its series, Click \"Install Widget\"");
  pair(u8"Процесс установки завершен. Проверьте наличие виджета в SmartHub Вашего ТВ.",
       u8"Installation process is complete. Check presence of widget in SmartHub of Your TV.");
  pair(u8"IP Адрес ТВ не задан или имеет не верный формат.", u8"IP Address TV is not set or has the wrong format.");
  pair(u8"Инструкция по установке", u8"Installation manual");
  // The Russian manual is pushed directly rather than through pair, so the English manual must
  // follow it at once to keep the alternation.
  texts.push_back(Compose({
      u8"1. Включить режим разработчика в ТВ:\n  1.1. Для чего Войти в SmartHub и ввести с пульта 7 0 9 6 8.\n  1.2. В "
      u8"открывшемся окне установить \"Developer Mode\"=\"ON\" \n",
      u8"  1.3. В поле ввода \"Host PC IP\" ввести IP адрес ПК (из области \"IP Адрес ПК\" этой программы)\n",
      u8"  1.4. Выбрать и нажать экранную кнопку ОК.\n  1.5. Выключить телевизор из розетки.Несколько раз нажать на "
      u8"пульте кнопку Включения.\n  1.6. Включить в розетку. Включить кнопкой включения на пульте\n",
      u8"  1.7. Подождать 1-2 минуты пока телевизор полностью загрузится\n",
      u8"2. Получить IP адрес ТВ\n",
      u8"  2.1. На ТВ войти Меню->Сеть->Состояние сети\n",
      u8"  2.2. По окончанию пропроверки сети выбрать \"Настройки IP\"\n",
      u8"  2.3. Адрес указанный в строке \"IP-адрес\" вписать в поле \"IP Адрес телевизора\" данной программы.\n",
      u8"3. Приступить непосредственно к установке виджета\n",
      u8"  3.1. Проверить правильность выбора IP адреса и Серии Вашего ТВ\n",
      u8"  3.2. Кликнуть по кнопке \"Установить Виджет\" и дождаться окончания процесса установки\n",
      u8"  3.3. В процессе установки на вопросы бредмауэра отвечать \"НЕ БЛОКИРОВАТЬ\"\n",
      u8"  3.4. По окончании процесса установки проверить наличие виджета в разделе SmartHub \"Мои App\"\n",
      u8"4. Если установка не увенчалась успехом: перезагрузите ПК и ТВ, отключите брендмауэр и антивирусы блокирующие "
      u8"сетевое подключение, еще раз проверьте все параметры и попробуйте повторить установку.",
  }));
  // The English manual completes the fourteenth pair; like the Russian fragments, each of its
  // fragments but the last ends with a line feed.
  texts.push_back(Compose({
      u8"1. Enable developer mode in TV:\n  1.1. You need Run SmartHub and from the remote control enter 7 0 9 6 8.\n  "
      u8"1.2. In the open window set \"Developer Mode\"=\"ON\" \n",
      u8"  1.3. In the input field \"Host PC IP\" enter the IP address this PC (from area \"IP Address PC\" this "
      u8"application)\n",
      u8"  1.4. Select and click screen-button OK.\n  1.5. Turn off the TV from the outlet. Press the power button on "
      u8"the remote several times.\n  1.6. Turn on the TV in the outlet. Turn on with the power button on the "
      u8"remote.\n",
      u8"  1.7. Wait 1-2 minutes until the TV is fully loaded\n",
      u8"2. Get the IP address of the TV\n",
      u8"  2.1. On TV enter Menu-> Network-> Network Status\n",
      u8"  2.2. At the end of the network test, select \"IP Setting\"\n",
      u8"  2.3. The address specified in the line \"IP-address\" enter in the field \"IP Address TV\" this "
      u8"application.\n",
      u8"3. Proceed directly to install the widget\n",
      u8"  3.1. Check the correctness of the choice of IP address and your TV series\n",
      u8"  3.2. Click on the button \"Install widget\" and wait for the installation process to finish.\n",
      u8"  3.3. During the installation process, answer the questions of the Bredmauer - \"NO-BLOCKING\"\n",
      u8"  3.4. At the end of the installation process, check the widget presence in the SmartHub section \"My App\"\n",
      u8"4. If the installation was not successful: restart your PC and TV, disabled the firewall and the antivirus "
      u8"blocking the network connection, check all the parameters again and try the installation again.",
  }));
  // The pairs after the manuals keep the same Russian-then-English order.
  pair(u8"При установке виджета произошли ошибки. Установка не выполнена.",
       u8"There were errors while installing the widget. Installation failed.");
  pair(u8". Серия ТВ по ответу телевизора: ", u8". TV series by the TV's answer: ");
  pair(
      u8"Войти в учётную запись Samsung, чтобы получить сертификат для этого телевизора? Установщик откроет "
      u8"страницу входа в браузере и затем повторит установку.",
      u8"Sign in with your Samsung account to make this TV's certificate? The installer opens the sign-in page in "
      u8"the browser, then installs again.");
  // The vector is moved into a heap-allocated TLangText whose pointer is returned; nothing in this
  // file deletes it.
  return new TLangText(std::move(texts));
}

}  // namespace

// This stays null until CreateLangText has run, so CreateLangText must be called before any text
// is read through it.
const TLangText* langText = nullptr;

// Each call builds a new table and repoints langText at it.
void CreateLangText() { langText = BuildLangText(); }
