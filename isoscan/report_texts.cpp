// The numbered report texts: German N, English N + 1000, Russian N + 2000.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "isoscan/report.h"

namespace isoscan {
namespace {

// Holds the report wording in three languages as a compile-time table and finds a text by its
// number. A number is searched for by bisection in the table, which the compiler has checked for
// order, and the matching literal comes back as a view; a number that is not in the table gives an
// empty view. The language is part of the number: the setup loader keeps an offset of 0, 1000 or
// 2000, and the missing-setup warning is 1002, 2002 or 3002 accordingly. A new text therefore
// needs three entries, at the same distance from one another, each in its sorted place.
struct NumberedText {
    int32_t number;
    std::u16string_view text;
};

// The title is the same in the three languages, so entries 1000, 2000 and 3000 share this one
// view. It ends in two line breaks, which leaves a blank line before the setup line. The run tests
// compare reports with this exact wording, so a changed version text has to be changed there too.
constexpr std::u16string_view kTitle = u"Isoscan (1.03.0000)\r\n\r\n";

// Sorted by number.
constexpr NumberedText kTexts[] = {
    // German
    {1000, kTitle},
    {1001, u"Einstellungen: \""},
    {1002, u"Warnung: Kein Einstellungen geladen.\r\n\r\n"},
    {1003, u"Nuklidbibliothek: \""},
    {1004, u"Warnung: Keine Nuklide geladen.\r\n\r\n"},
    {1005, u"Fehler:  Energiekalibrierung versagte.\r\n\r\n"},
    {1006, u"Fehler:  Ungenügend Arbeitsspeicher.\r\n\r\n"},
    {1007, u"Fehler:  Konnte Datei \"r5.dat\" nicht öffnen.\r\n\r\n"},
    {1008, u"Fehler:  Datenbasis \"r5.dat\" defekt.\r\n\r\n"},
    {1009, u"Fehler:  Untaugliche oder fehlende Werte für die Efficency-Berechnung.\r\n\r\n"},
    {1021, u"*** Identifizierte Nuklide ***\r\n\r\n"},
    {1022, u" Linien"},
    {1023, u" sehr unsicher "},
    {1024, u" unsicher "},
    {1025, u"\r\nUran Anreicherungsgrad "},
    {1026,
     u"1) Verantwortlicher Peak ist\r\nmehr als einem Nuklid zuzuordnen.\r\nVersuchen Sie "
     u"eine längere\r\nMeßzeit, um eventuell noch\r\nweitere Peaks zu finden.\r\n\r\n"},
    {1027,
     u"2) Verantwortlicher Peak paßt\r\nnur schlecht Bibliotheksenergie.\r\nBitte Messung "
     u"wiederholen,\r\nvorher eventuell neu kalibrieren.\r\n\r\n"},
    {1028,
     u"3) Verantwortlicher Peak ist\r\nsehr klein. Zur Bestätigung\r\nmessen Sie bitte noch "
     u"einmal\r\nmit längerer Meßzeit.\r\n\r\n"},
    {1029,
     u"4) Verantwortlicher Peak ist\r\nTeil eines Multpletts. Versuchen\r\nSie eine längere "
     u"Meßzeit, um\r\neventuell weitere Peaks zu finden.\r\n\r\n"},
    {1030,
     u"5) Weitere signifikante Peaks\r\nsollten eigentlich zu finden\r\nsein. Messen Sie "
     u"länger, um\r\neventuell noch Peaks zu finden.\r\n\r\n"},
    {1031, u"*** Nicht gefundene Nuklide ***\r\n\r\n"},
    {1032, u",   nicht nachweisbar"},
    {1033, u"Nicht zuordenbare Linien:\r\n\r\nEnergie FWHM(keV) Peakfläche\r\n"},
    {1050, u" Bq"},
    {1051, u" kg"},
    {1052, u"/m²"},
    {1053, u"/m²,"},
    {1054, u","},
    {1055, u"keV"},
    {1056, u"\r\n*** Aktivitätsverteilung ***\r\n\r\n      |    sicher    "},
    {1057, u" |    unsicher   | sehr unsicher"},
    {1100, u"Automatische Energiekalibrierung\r\n\r\n"},
    {1101,
     u"Fehler:   Die höchste im Spectrum\r\ngefundene Peak-Energie ist\r\nnicht im Bereich "
     u"700..2800 keV.\r\n\r\n"},
    {1102, u"Fehler:   Kein Kalibrations-Peak nahe 344.28 keV.\r\n\r\n"},
    {1103, u"Fehler:   Kein Kalibrations-Peak nahe 778.91 keV.\r\n\r\n"},
    {1104, u"Kalibrationspunkte:"},
    // English
    {2000, kTitle},
    {2001, u"Setup: \""},
    {2002, u"Warning: No setup loaded.\r\n\r\n"},
    {2003, u"Nuclide library: \""},
    {2004, u"Warning: No nuclides loaded.\r\n\r\n"},
    {2005, u"Error:   Energy calibration failed.\r\n\r\n"},
    {2006, u"Error:   Insufficient memory.\r\n\r\n"},
    {2007, u"Error:   Could not open file \"r5.dat\".\r\n\r\n"},
    {2008, u"Error:   Data pool \"r5.dat\" faulty.\r\n\r\n"},
    {2009, u"Error:   Unsuitable or missing values for efficency calculation.\r\n\r\n"},
    {2021, u"*** identified nuclides ***\r\n\r\n"},
    {2022, u" peaks"},
    {2023, u" very uncertain "},
    {2024, u" uncertain "},
    {2025, u"\r\nuranium enrichment "},
    {2026,
     u"1) Responsible peak is assigned\r\nto more than one nuclide. Try\r\nlonger measurement "
     u"time to\r\neventually find more peaks.\r\n\r\n"},
    {2027,
     u"2) Responsible peak fits bad\r\nto library energy. Try to\r\nrecalibrate and repeat "
     u"mesurement.\r\n\r\n"},
    {2028,
     u"3) Responsible peak has very\r\nlow statistics. Try longer\r\nmeasurement time to "
     u"confirm.\r\n\r\n"},
    {2029,
     u"4) Responsible peak is part of\r\na multiplet. Try longer\r\nmeasurement time to "
     u"eventually\r\nfind more peaks.\r\n\r\n"},
    {2030,
     u"5) Another significant peaks\r\nare expected to be found.\r\nTry longer measurement "
     u"time\r\nto eventually find more peaks.\r\n\r\n"},
    {2031, u"*** nuclides not found ***\r\n\r\n"},
    {2032, u",   not detectable"},
    {2033, u"peaks not assigned:\r\n\r\nEnergy FWHM(keV) Peak area\r\n"},
    {2050, u" Bq"},
    {2051, u" kg"},
    {2052, u"/m²"},
    {2053, u"/m²,"},
    {2054, u","},
    {2055, u"keV"},
    {2056, u"\r\n*** activity relation ***\r\n\r\n      |   certain     "},
    {2057, u"|   uncertain   | very uncertain"},
    {2100, u"Automatic energy calibration\r\n\r\n"},
    {2101,
     u"Error:   highest peak energy\r\nfound in spectrum is not\r\nin the range 700...2800 "
     u"keV.\r\n\r\n"},
    {2102, u"Error:   No calibration peak near 344.28 keV.\r\n\r\n"},
    {2103, u"Error:   No calibration peak near 778.91 keV.\r\n\r\n"},
    {2104, u"Calibration points:"},
    // Russian
    {3000, kTitle},
    {3001, u"Установки: \""},
    {3002, u"Внимание: Не загружены установки.\r\n\r\n"},
    {3003, u"Библиотека нуклидов: \""},
    {3004, u"Внимание: Не загружена библиотека нуклидов.\r\n\r\n"},
    {3005, u"Ошибка:  Ошибка калибровки по энергии.\r\n\r\n"},
    {3006, u"Ошибка:   Недостаточно памяти.\r\n\r\n"},
    {3007, u"Ошибка:   Не найден файл \"r5.dat\".\r\n\r\n"},
    {3008, u"Ошибка:   Неверный формат файла \"r5.dat\".\r\n\r\n"},
    {3009, u"Ошибка:   Ошибка калибровки по эффективности.\r\n\r\n"},
    {3021, u"* идентифицированные нуклиды *\r\n\r\n"},
    {3022, u" пики"},
    {3023, u" очень неясно "},
    {3024, u" неясно "},
    {3025, u"\r\nОбогащение урана "},
    {3026,
     u"1) Ответственный пик назначен\r\nболее чем для одного нуклида.\r\nПопытайтесь "
     u"увеличить время\r\nизмерения для окончательного\r\nнахождения большего "
     u"количества\r\nпиков.\r\n\r\n"},
    {3027,
     u"2) Ответственный пик плохо\r\nподходит под энергию библиотеки.\r\nПопытайтесь "
     u"повторно провести\r\nкалибровку и повторить измерение.\r\n\r\n"},
    {3028,
     u"3) У ответственного пика очень\r\nнизкая статистика. Попытайтесь\r\nувеличить время "
     u"измерения для\r\nподтверждения.\r\n\r\n"},
    {3029,
     u"4) Ответственный пик - часть\r\nмультиплета. Попытайтесь\r\nувеличить время "
     u"измерения для\r\nокончательного нахождения\r\nбольшего количества пиков.\r\n\r\n"},
    {3030,
     u"5) Ожидается нахождение другого\r\nзначитльного пика. Попытайтесь\r\nувеличить время "
     u"измерения для\r\nокончательного нахождения\r\nбольшего количества пиков.\r\n\r\n"},
    {3031, u"*** нуклиды не найдены ***\r\n\r\n"},
    {3032, u",   не обнаруживаемый"},
    {3033,
     u"пики не заданы:\r\n\r\nЭнергия  Длительность импульса на уровне половины амплитуды "
     u"(кэВ) пиковая область\r\n"},
    {3050, u" Бк"},
    {3051, u"кг"},
    {3052, u"/м^2"},
    {3053, u"/м^2,"},
    {3054, u","},
    {3055, u" кэВ"},
    {3056, u"\r\n*** activity relation ***\r\n\r\n      |     еясно     "},
    {3057, u"|     неясно    |  очень неясно"},
    {3100, u"Автоматическая калибровка по энергии\r\n\r\n"},
    {3101,
     u"Ошибка: обнаруженный в спектре\r\nпик с наибольшей энергией не\r\nнаходится в "
     u"диапазоне 700...2800 кэВ.\r\n\r\n"},
    {3102, u"Ошибка:  нет пика для калибровки вблизи 344.28 кэВ.\r\n\r\n"},
    {3103, u"Ошибка:  нет пика для калибровки вблизи 778.91 кэВ.\r\n\r\n"},
    {3104, u"Точки калибровки:"},
};

// The bisection in ReportText gives wrong answers on an unsorted table, so an entry in the wrong
// place stops the build here instead of losing texts at run time. The empty braces select the
// default less-than, and the member pointer makes the check compare numbers and not texts. Equal
// neighbours count as sorted: if a number were entered twice, the build would pass and the lookup
// would return the first of the two.
static_assert(std::ranges::is_sorted(kTexts, {}, &NumberedText::number));

}  // namespace

// The number must already include the language offset, as nothing is added here: 1005 is the
// German calibration error, 2005 the English one and 3005 the Russian one. The view points at a
// string literal, so it stays valid for the whole program run and the caller has nothing to free.
// Its length is counted in UTF-16 code units and leaves out the terminating zero.
std::u16string_view ReportText(int32_t number) {
    // This gives the first entry whose number is not less than the one asked for, which need not
    // be a match. For 1010 it stops at 1021, for 1105 at 2000, and for 3105 it returns the end of
    // the table. Searching by the projected number avoids building a NumberedText just to compare
    // with.
    auto found = std::ranges::lower_bound(kTexts, number, {}, &NumberedText::number);
    // The end test has to come first, because the end iterator must not be dereferenced. The
    // second test rejects numbers that fall into a gap or lie before the first entry, such as 1010
    // or 999, which would otherwise return the text of the next higher number.
    if (found == std::end(kTexts) || found->number != number) {
        // An unknown number is not an error: the caller gets a view of length zero whose data
        // pointer is null, so use its length and do not read it as a terminated string.
        return {};
    }
    // Copying the view out copies a pointer and a length, not the characters.
    return found->text;
}

}  // namespace isoscan
