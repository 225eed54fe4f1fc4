#pragma once

#include "FramePresenter.h"

#include <QString>

#include <memory>
#include <optional>

class QOpenGLContext;
class QOpenGLShaderProgram;
class QWidget;
class QWindow;

// What this machine's OpenGL can do for phone views; probed once, on the GUI thread.
struct GlProbe
{
    bool available = false; // a context, a threaded one, and the picture shader compiles
    bool software = false;  // a software rasteriser (llvmpipe, softpipe, swrast)
    QString renderer;

    static const GlProbe &get();
    static bool isSoftwareRenderer(const QString &renderer);
};

// Draws with OpenGL on the renderer's thread into a native child window of the view: both planes
// of the picture become textures and a video-range BT.601 shader makes the colours. The GUI
// thread does nothing per picture.
class GlFramePresenter : public FramePresenter
{
public:
    struct Attachment
    {
        std::unique_ptr<GlFramePresenter> presenter;
        QWidget *container = nullptr; // the view places it over the picture's area
    };
    // GUI thread. Nothing when OpenGL cannot be used.
    static std::optional<Attachment> create(QWidget *view);

    ~GlFramePresenter() override;
    const char *name() const override { return "opengl"; }
    bool presentsDirectly() const override { return true; }
    bool present(const VideoFrame &frame, qint64 pts, const PresentTarget &target) override;
    void release() override;
    void attachThread(QThread *thread) override;

    static const char *vertexSource();
    static const char *fragmentSource();

private:
    GlFramePresenter(QOpenGLContext *context, QWindow *surface);
    bool initGl();
    void upload(int index, int w, int h, int bytesPerPixel, const uchar *data, int stride);

    QOpenGLContext *m_context;
    QWindow *m_surface;
    QOpenGLShaderProgram *m_program = nullptr;
    bool m_ready = false;
    bool m_failed = false;
    bool m_rowLength = true;
    unsigned m_textures[3] = {0, 0, 0};
    int m_texW[3] = {0, 0, 0};
    int m_texH[3] = {0, 0, 0};
    int m_texBpp[3] = {0, 0, 0};
    QByteArray m_repack;
};
