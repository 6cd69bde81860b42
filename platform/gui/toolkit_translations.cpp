/*
 * Keeps at most one Qt base translator installed in the running application, dropping the earlier
 * one before another is loaded.
 */
#include "platform/gui/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace qarn::platform {

ToolkitTranslations::~ToolkitTranslations() {
    Remove();
}

bool ToolkitTranslations::Install(int language) {
    Remove();
    const char* locale = language == 1 ? "ru" : language == 2 ? "pl" : nullptr;
    if (!locale || !QCoreApplication::instance())
        return false;
    if (!m_translator.load(QStringLiteral("qtbase_") + locale,
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    m_installed = QCoreApplication::installTranslator(&m_translator);
    return m_installed;
}

void ToolkitTranslations::Remove() {
    // The application object may already be gone, for example at shutdown; then just the flag is
    // cleared.
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::removeTranslator(&m_translator);
    m_installed = false;
}

}  // namespace qarn::platform
