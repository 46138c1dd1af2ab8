/*
 * Builds the fixed list of tutorial pages and turns a page's picture name into a resource path.
 */
#include "Features/Welcome/TutorialPage.h"

#include "Extensions/Resources.h"

#include <QCoreApplication>

namespace vessa {

QList<TutorialPage> TutorialPage::standardPages() {
    // Localised once, here; the English texts are the keys.
    auto tr = [](const char* text) { return QCoreApplication::translate("TutorialPage", text); };
    // The texts are translated at the time of the call, so a later change of language does not
    // reach pages already made. The order of this list is the order on screen.
    return {
        {QUuid::createUuid(), tr("Import Your Audio Library"),
         tr("Click the '+' button next to Local Folders in the sidebar. Vessa will instantly scan and index your audio "
            "files."),
         QStringLiteral("WelcomeImage/Add_local_folder")},
        {QUuid::createUuid(), tr("Semantic Search"),
         tr("Describe sounds in natural language like 'footsteps on gravel' or 'dog barking'. Our local AI understands "
            "the meaning without needing exact filenames."),
         QStringLiteral("WelcomeImage/Search")},
        {QUuid::createUuid(), tr("Drag & Drop to DAW"),
         tr("Select a waveform clip or drag the entire audio file directly into your DAW."),
         QStringLiteral("WelcomeImage/Drag_Clip_to_DAW")},
    };
}

// "WelcomeImage/Search" is looked up as "WelcomeImage/Search.svg".
QString TutorialPage::imagePath() const { return resourcePath(imageName + QStringLiteral(".svg")); }

} // namespace vessa
