#pragma once

#include "CsBubbles.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>

class SupportConversation;

// A picture message. Its file is fetched once the bubble first comes into view (the log calls
// reveal()), not for the whole history at opening; until a picture decodes it reads
// "图片加载中…". A click on the picture asks for the preview.
class CsImageBubble : public CsBubble
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 200;
    static inline const QString loadingText = QStringLiteral("图片加载中…");

    CsImageBubble(ThemeStore *theme, CsMsg msg, SupportConversation *chat,
                  std::function<void(QImage)> onPreview, QWidget *parent = nullptr);

    // Starts loading on the first call; later calls do nothing.
    void reveal();
    bool loadStarted() const { return m_started; }
    const QImage &image() const { return m_image; }

    QSize sizeFor(int maxWidth) const override;

signals:
    // The load ended (with or without a picture).
    void loadFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> load();

    QPointer<SupportConversation> m_chat;
    std::function<void(QImage)> m_onPreview;
    bool m_started = false;
    QImage m_image;
};
