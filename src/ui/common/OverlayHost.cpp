/*
 * Stacks one page and its layers as children of the host, where sibling order decides what covers
 * what: the page is lowered, a shown layer is raised. Both are held through QPointer, so a widget
 * deleted elsewhere reads as null and is skipped. The signals go out only when a layer's shown
 * state really changes.
 */
#include "OverlayHost.h"

#include <QResizeEvent>

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent) {}

void OverlayHost::setPage(QWidget *page)
{
    if (m_page == page)
        return;
    // Deferred, so a page may be replaced from within one of its own event handlers.
    if (m_page)
        m_page->deleteLater();
    m_page = page;
    if (!page)
        return;
    page->setParent(this);
    page->setGeometry(rect());
    page->lower();
    page->show();
}

void OverlayHost::addLayer(QWidget *layer)
{
    if (!layer || m_layers.contains(layer))
        return;
    m_layers.removeAll(nullptr);
    layer->setParent(this);
    layer->setGeometry(rect());
    layer->hide();
    m_layers.append(layer);
}

void OverlayHost::showLayer(QWidget *layer)
{
    if (!layer)
        return;
    addLayer(layer);
    layer->setGeometry(rect());
    layer->raise();
    // Asked relative to the host, so the answer holds even while the host itself is hidden; it has
    // to be read before show().
    const bool wasShown = layer->isVisibleTo(this);
    layer->show();
    if (!wasShown)
        emit layerShown(layer);
}

void OverlayHost::hideLayer(QWidget *layer)
{
    if (!layer || !m_layers.contains(layer) || !layer->isVisibleTo(this))
        return;
    layer->hide();
    emit layerHidden(layer);
}

void OverlayHost::removeLayer(QWidget *layer)
{
    if (!layer || !m_layers.contains(layer))
        return;
    // Hiding comes first because hideLayer() ignores a widget that is no longer in the list, and
    // layerHidden would be lost.
    hideLayer(layer);
    m_layers.removeAll(layer);
    layer->deleteLater();
}

bool OverlayHost::isLayerShown(QWidget *layer) const
{
    return layer && m_layers.contains(layer) && layer->isVisibleTo(this);
}

QList<QWidget *> OverlayHost::layers() const
{
    QList<QWidget *> out;
    for (const auto &l : m_layers) {
        if (l)
            out.append(l);
    }
    return out;
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect r(QPoint(0, 0), event->size());
    if (m_page)
        m_page->setGeometry(r);
    for (const auto &l : m_layers) {
        if (l)
            l->setGeometry(r);
    }
}
