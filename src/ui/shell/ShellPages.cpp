/*
 * Creates the concrete page widgets behind plain QWidget pointers, so callers need not include
 * each page's header, and routes a notice text to whichever page can show one. The factories keep
 * no record of what they make; each call builds a new widget under the given parent.
 */
#include "ShellPages.h"

#include "ShellNav.h"
#include "ShellSideBar.h"
#include "commerce/CommercePageView.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPageView.h"
#include "home/HomePageView.h"
#include "settings/SettingsPageView.h"
#include "support/SupportDrawer.h"

QWidget *ShellPages::home(const AppContext &ctx, QWidget *parent)
{
    return new HomePageView(ctx, parent);
}

QWidget *ShellPages::devices(const AppContext &ctx, QWidget *parent)
{
    return new DevicesPageView(ctx, parent);
}

QWidget *ShellPages::commerce(const AppContext &ctx, QWidget *parent)
{
    return new CommercePageView(ctx, parent);
}

QWidget *ShellPages::settings(const AppContext &ctx, QWidget *parent)
{
    return new SettingsPageView(ctx, parent);
}

QWidget *ShellPages::supportDrawer(const AppContext &ctx, std::function<void()> onClose, QWidget *parent)
{
    return new SupportDrawer(ctx, std::move(onClose), parent);
}

void ShellPages::showNotice(QWidget *page, const QString &text)
{
    // The devices page shows the text through its model, the home page directly. A null pointer or
    // another kind of page fails both casts, and the text is then dropped.
    if (auto *devices = qobject_cast<DevicesPageView *>(page))
        devices->model()->setBanner(text);
    else if (auto *home = qobject_cast<HomePageView *>(page))
        home->setBanner(text);
}
