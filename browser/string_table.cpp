/*
 * Finds a text by the sum of its id and the language offset. The lookup walks a table from the top
 * and compares the sum with each row's three possible keys, and the first match wins. BrowserText
 * ties that lookup to the browser's own table, while other tables can be passed to LookUpTableText
 * directly.
 */
#include "browser/string_table.h"

namespace qarn::browser {

namespace {

// The order of the rows does not matter, but their ids must be unique and stay less than 1000
// apart. Otherwise the Russian key of one row could equal the English key of another, and the row
// nearer the top would answer for both.
constexpr TableText kTexts[] = {
    {kTextAction, u"ACTION", u"ДЕЙСТВИЯ", u"DZIAŁANIA"},
    // Goes through the 8-bit form store, which holds Cyrillic but no Polish
    // letters: the Polish text does without them.
    {kTextConnectingTo, u"Connecting to", u"Соединение с", u"Kontakt z"},
    {kTextConnectionError, u"Connection error!", u"Ошибка соединения!", u"Błąd połączenia!"},
    {kTextError, u"Error!", u"Ошибка!", u"Błąd!"},
    {kTextOk, u"OK", u"OK", u"OK"},
    {kTextExit, u"Exit", u"Выход", u"Wyjście"},
    {kTextSpectrum, u"Spectrum", u"Спектр", u"Widmo"},
    {kTextIdentify, u"Identify", u"Идентификация", u"Identyfikacja"},
    {kTextGetFile, u"Get file...", u"Выбрать файл...", u"Wybierz plik..."},
    {kTextBack, u"Back", u"Назад", u"Wstecz"},
    {kTextGetPhoto, u"Get photo...", u"Сделать фото...", u"Zrób zdjęcie..."},
    {kTextMeasurement, u"Measurement", u"Измерение", u"Pomiar"},
    {kTextErrorCode, u"Error code", u"Код ошибки", u"Kod błędu"},
    {kTextUpdate, u"Update", u"Обновить", u"Odśwież"},
    {kTextHome, u"Home", u"Начало", u"Początek"},
    {kTextNoData, u"Not data for sending!", u"Нет данных для отправки!",
     u"Brak danych do wysłania!"},
    {kTextNoFile, u"File not exists!", u"Файл не существует!", u"Plik nie istnieje!"},
    {kTextDeviceName, u"Device name:", u"Имя прибора:", u"Nazwa urządzenia:"},
    {kTextPassword, u"Password:", u"Пароль:", u"Hasło:"},
    {kTextSavePassword, u"Save password", u"Сохранить пароль", u"Zapamiętaj hasło"},
    {kTextEnterPassword, u"Enter password", u"Введите пароль", u"Podaj hasło"},
    {kTextDialogOk, u"OK", u"OK", u"OK"},
    {kTextCancel, u"Cancel", u"Отмена", u"Anuluj"},
    {kTextLogin, u"Login", u"Вход", u"Logowanie"},
    {kTextCreateReport, u"Create report", u"Создать отчет", u"Utwórz raport"},
    {kTextCallAdviser, u"Call adviser", u"Вызвать консультанта", u"Wezwij doradcę"},
    {kTextSelectFile, u"Select file", u"Выбор файла", u"Wybór pliku"},
    {kTextOpen, u"Open", u"Открыть", u"Otwórz"},
    {kTextSendReceive, u"Send/Recv. data...", u"Передача данных...", u"Wymiana danych..."},
    {kTextCoding, u"Coding...", u"Кодирование...", u"Kodowanie..."},
    {kTextConnecting, u"Connecting...", u"Соединение...", u"Łączenie..."},
    {kTextFileTooLarge, u"File is too large to send!", u"Файл слишком велик для отправки!",
     u"Plik jest za duży do wysłania!"},
    {kTextReplyUnreadable, u"The reply of the server cannot be read!",
     u"Ответ сервера не удается прочитать!", u"Nie można odczytać odpowiedzi serwera!"},
};

// These must equal the offsets that callers pass in. English has no constant because its offset is
// 0.
constexpr int kRussianOffset = 1000;
constexpr int kPolishOffset = 2000;

// A row may leave a language out as a null pointer, from which a string must not be built.
std::u16string OrEmpty(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace

std::u16string LookUpTableText(std::span<const TableText> table, int id, int languageOffset) {
    // kTextCoding with offset 1000 gives 40042 + 1000 = 41042, which meets the Russian key of its
    // row. Only the sum counts, so id 41042 with offset 0 finds the same text.
    const int key = id + languageOffset;
    for (const TableText& text : table) {
        if (key == text.id) {
            return OrEmpty(text.english);
        }
        if (key == text.id + kRussianOffset) {
            return OrEmpty(text.russian);
        }
        if (key == text.id + kPolishOffset) {
            return OrEmpty(text.polish);
        }
    }
    // An unknown id or offset ends here with the same empty text as a language the row lacks, so a
    // caller cannot tell these cases apart.
    return {};
}

std::u16string BrowserText(int id, int languageOffset) {
    return LookUpTableText(kTexts, id, languageOffset);
}

}  // namespace qarn::browser
