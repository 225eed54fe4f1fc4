#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// Hosts a page and full-size layers stacked over it inside one window (dimmers, modal cards,
// drawers). Every layer always covers the whole host; what a click outside a layer's own
// content does is the layer's business (a dimmer typically closes it).
class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayHost(QWidget *parent = nullptr);

    // The page under all layers; the host takes ownership, the previous page is deleted.
    void setPage(QWidget *page);
    QWidget *page() const { return m_page; }

    // Adds a layer (the host takes ownership); it starts hidden.
    void addLayer(QWidget *layer);
    // Shows a layer above everything else shown; adds it first when it is not yet a layer.
    void showLayer(QWidget *layer);
    void hideLayer(QWidget *layer);
    // Hides and deletes the layer.
    void removeLayer(QWidget *layer);

    bool isLayerShown(QWidget *layer) const;
    QList<QWidget *> layers() const;

signals:
    void layerShown(QWidget *layer);
    void layerHidden(QWidget *layer);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_page;
    QList<QPointer<QWidget>> m_layers;
};
