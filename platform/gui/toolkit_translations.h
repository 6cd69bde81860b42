#pragma once

// Qt's own texts (the Yes and No of a message box) in the program's language,
// from the translations that come with Qt.

#include <QTranslator>

namespace qarn::platform {

class ToolkitTranslations {
  public:
    ToolkitTranslations() = default;
    // Takes the translation out of the application again.
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // Installs Qt's translation for the "Language" setting (0 English,
    // 1 Russian, 2 Polish) in the running application, replacing the one
    // installed before. False when Qt has none for it: the texts stay English.
    bool Install(int language);

  private:
    void Remove();

    QTranslator m_translator;
    bool m_installed = false;
};

}  // namespace qarn::platform
