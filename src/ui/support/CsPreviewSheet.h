#pragma once

#include <QAbstractButton> // QvSheet.h needs the whole type

#include "common/QvSheet.h"
#include "theme/ThemeBinding.h"

#include <QImage>
#include <functional>

class QLabel;
class SheetButton;

// The picture of an image message at a readable size, with "下载" (save the server's file; the
// sheet stays open) and "关闭".
class CsPreviewSheet : public QvSheet
{
    Q_OBJECT
public:
    static constexpr QSize maxImage{520, 420};

    CsPreviewSheet(ThemeStore *theme, const QImage &image, std::function<void()> onDownload,
                   std::function<void()> onClose, QWidget *parent = nullptr);

    SheetButton *downloadButton() const { return m_download; }
    SheetButton *closeButton() const { return m_close; }
    QSize imageSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    QLabel *m_image;
    SheetButton *m_download;
    SheetButton *m_close;
};
