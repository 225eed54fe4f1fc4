#include "ShellSeam.h"

#include "chrome/DuneBackdrop.h"
#include "common/QvFont.h"
#include "session/SessionStore.h"

#include <QLabel>
#include <QVBoxLayout>

// Until the shell lands this is a plain page that shows who is signed in.
QWidget *createShellView(const AppContext &ctx, QWidget *parent)
{
    auto *page = new DuneBackdrop(ctx.theme, parent);
    page->setObjectName(QStringLiteral("shellPlaceholder"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(page);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QvFont::px(16));
    const QvPalette &p = ctx.palette();
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, p.textPrimary());
    label->setPalette(pal);
    const QString user = ctx.session && ctx.session->ticket() ? ctx.session->ticket()->username : QString();
    label->setText(QStringLiteral("已登录 · ") + user);
    layout->addWidget(label);
    return page;
}
