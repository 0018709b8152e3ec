#include "app/FirstCharacter.h"

#include "characters/CharacterPlayer.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "workspace/Settings.h"

#include <QGuiApplication>
#include <QScreen>

FirstCharacter::~FirstCharacter() {
    player.reset(); // before the view it animates
}

std::unique_ptr<FirstCharacter> showFirstCharacter() {
    const QStringList& available = CharacterSheet::available();
    if (available.isEmpty())
        return nullptr;
    auto stage = std::make_unique<FirstCharacter>();
    stage->window = std::make_unique<CharacterWindow>();
    stage->view = new CharacterView;
    stage->window->setContent(stage->view);
    stage->player = std::make_unique<CharacterPlayer>(*stage->view);

    const QString last = Settings::stringValue(QStringLiteral("lastUsedAgent"));
    if (!stage->player->switchTo(available.contains(last) ? last : available.first()))
        return nullptr;

    CharacterWindow* window = stage->window.get();
    CharacterView* view = stage->view;
    CharacterPlayer* player = stage->player.get();
    window->hasPixel = [window, view](QPoint p) { return view->hasPixel(view->mapFrom(window, p)); };
    window->figureShape = [view] { return view->opaqueRegion(); };
    view->onPoseChange = [window] { window->updateHover(); };
    view->onDragEnded = [player] { player->noteInteraction(); };
    view->onDoubleClick = [player] { player->playSomething(); };

    const CharacterDefinition& d = player->sheet()->definition();
    double scale = Settings::doubleValue(QStringLiteral("scale"));
    if (!(scale > 0))
        scale = 1;
    const QSize size(qRound(d.width * scale), qRound(d.height * scale));
    QRect frame(QPoint(), size);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frame.moveCenter(screen->availableGeometry().center());
    window->setWindowTitle(d.name);
    window->setGeometry(frame);
    window->show();

    player->setHidden(false);
    player->noteInteraction();
    player->play({QStringLiteral("Show")});
    return stage;
}
