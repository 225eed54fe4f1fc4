/*
 * Builds a sheet with a picture scaled to fit maxImage above a download and a close button.
 * Everything is laid out once in the constructor, and the work behind the buttons is left to the
 * two callbacks.
 */
#include "CsPreviewSheet.h"

#include "sheets/SheetButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

CsPreviewSheet::CsPreviewSheet(ThemeStore *theme, const QImage &image, std::function<void()> onDownload,
                               std::function<void()> onClose, QWidget *parent)
    : QvSheet(parent), m_theme(theme, this)
{
    setObjectName(QStringLiteral("csPreviewSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_image = new QLabel(this);
    m_image->setAlignment(Qt::AlignCenter);
    QSize shown = image.size();
    // Pictures are only ever shrunk: 1040 x 420 becomes 520 x 210, while one that already fits
    // keeps its size.
    if (shown.width() > maxImage.width() || shown.height() > maxImage.height())
        shown.scale(maxImage, Qt::KeepAspectRatio);
    const QPixmap pixmap = QPixmap::fromImage(
        image.isNull() ? image : image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_image->setPixmap(pixmap);
    // A null image gives an empty pixmap, so the label is held to at least 1 x 1.
    m_image->setFixedSize(pixmap.size().expandedTo(QSize(1, 1)));
    column->addWidget(m_image, 0, Qt::AlignCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_download = new SheetButton(theme, QStringLiteral("下载"), std::move(onDownload), this);
    m_download->setObjectName(QStringLiteral("previewDownload"));
    // onClose is copied here, not moved like onDownload, because the cancel handler below captures
    // it too.
    m_close = new SheetButton(theme, QStringLiteral("关闭"), onClose, this);
    m_close->setObjectName(QStringLiteral("previewClose"));
    m_close->setDefaultLook(true);
    setDefaultButton(m_close);
    buttons->addWidget(m_download);
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    column->addLayout(buttons);

    setMinimumWidth(360);
    // Escape and the window's close button dismiss it like "关闭".
    connect(this, &QvSheet::cancelRequested, this, [onClose] {
        if (onClose)
            onClose();
    });
}

QSize CsPreviewSheet::imageSize() const
{
    return m_image->size();
}

void CsPreviewSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().cardFill());
}
