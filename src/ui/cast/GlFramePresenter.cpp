/*
 * Draws decoded YUV pictures with OpenGL into a native child window, off the GUI thread. create()
 * runs on the GUI thread: it consults the one-time probe, then makes a context and a window inside
 * a container widget. attachThread() hands the context to the drawing thread, where present() sets
 * up the shader and textures on its first picture, uploads the planes, draws one rectangle and
 * swaps. release() must run on that same thread, because the textures and the program belong to
 * the context.
 */
#include "GlFramePresenter.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QThread>
#include <QWidget>
#include <QWindow>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
// GL_LUMINANCE / GL_LUMINANCE_ALPHA / GL_UNPACK_ROW_LENGTH, spelled out: the ES headers lack some.
constexpr GLenum kLuminance = 0x1909;
constexpr GLenum kLuminanceAlpha = 0x190A;
constexpr GLenum kUnpackRowLength = 0x0CF2;

// The probe, the context and the window share this format, because a context can only be made
// current on a surface with a compatible one. A flat picture needs no depth or stencil buffer.
QSurfaceFormat surfaceFormat()
{
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setSwapInterval(0); // presenting never waits for the display
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    return f;
}

// The native child window the pictures are drawn into. Mouse input passes through it to the view.
class GlSurfaceWindow : public QWindow
{
public:
    GlSurfaceWindow()
    {
        setSurfaceType(QSurface::OpenGLSurface);
        setFlags(Qt::WindowTransparentForInput);
        setFormat(surfaceFormat());
    }
};
} // namespace

const char *GlFramePresenter::vertexSource()
{
    return "attribute vec2 pos;\n"
           "attribute vec2 tex;\n"
           "varying vec2 v_tex;\n"
           "void main() { v_tex = tex; gl_Position = vec4(pos, 0.0, 1.0); }\n";
}

// BT.601; video range unless the stream says full range.
const char *GlFramePresenter::fragmentSource()
{
    // An NV12 chroma texel carries Cb in r and Cr in a, so nv12 = 1 takes v from c.a, while nv12 =
    // 0 reads it from the third plane. Video-range luma is stretched by 255/219: byte 235 gives
    // 1.164383 × 219/255 = 1, and byte 16 gives 0. Chroma is stretched by 255/224 around 128.
    return "#ifdef GL_ES\n"
           "precision mediump float;\n"
           "#endif\n"
           "varying vec2 v_tex;\n"
           "uniform sampler2D texY;\n"
           "uniform sampler2D texU;\n"
           "uniform sampler2D texV;\n"
           "uniform float nv12;\n"
           "uniform float fullRange;\n"
           "void main() {\n"
           "  float y = texture2D(texY, v_tex).r;\n"
           "  vec4 c = texture2D(texU, v_tex);\n"
           "  float u = c.r;\n"
           "  float v = mix(texture2D(texV, v_tex).r, c.a, nv12);\n"
           "  float Y = mix(1.164383 * (y - 16.0 / 255.0), y, fullRange);\n"
           "  float Cb = mix(1.138393, 1.0, fullRange) * (u - 128.0 / 255.0);\n"
           "  float Cr = mix(1.138393, 1.0, fullRange) * (v - 128.0 / 255.0);\n"
           "  float r = Y + 1.402 * Cr;\n"
           "  float g = Y - 0.344136 * Cb - 0.714136 * Cr;\n"
           "  float b = Y + 1.772 * Cb;\n"
           "  gl_FragColor = vec4(clamp(r, 0.0, 1.0), clamp(g, 0.0, 1.0), clamp(b, 0.0, 1.0), 1.0);\n"
           "}\n";
}

bool GlProbe::isSoftwareRenderer(const QString &renderer)
{
    const QString r = renderer.toLower();
    return r.contains(QLatin1String("llvmpipe")) || r.contains(QLatin1String("softpipe"))
        || r.contains(QLatin1String("swrast")) || r.contains(QLatin1String("software rasterizer"));
}

const GlProbe &GlProbe::get()
{
    static const GlProbe probe = [] {
        GlProbe p;
        if (!QOpenGLContext::supportsThreadedOpenGL())
            return p;
        QOpenGLContext context;
        context.setFormat(surfaceFormat());
        if (!context.create())
            return p;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface))
            return p;
        const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
        p.renderer = QString::fromLatin1(name ? name : "");
        p.software = isSoftwareRenderer(p.renderer);
        QOpenGLShaderProgram program;
        p.available = program.addShaderFromSourceCode(QOpenGLShader::Vertex, GlFramePresenter::vertexSource())
            && program.addShaderFromSourceCode(QOpenGLShader::Fragment, GlFramePresenter::fragmentSource()) && program.link();
        context.doneCurrent();
        return p;
    }();
    return probe;
}

std::optional<GlFramePresenter::Attachment> GlFramePresenter::create(QWidget *view)
{
    if (!GlProbe::get().available)
        return std::nullopt;
    // No parent: Qt refuses to move an object with a parent to another thread, and attachThread()
    // has to move this one.
    auto *context = new QOpenGLContext;
    context->setFormat(surfaceFormat());
    if (!context->create()) {
        delete context;
        return std::nullopt;
    }
    auto *surface = new GlSurfaceWindow;
    // The container takes ownership of the window and belongs to the view, while the presenter
    // keeps only a plain pointer to the window. The presenter must therefore be released before
    // the container is destroyed.
    QWidget *container = QWidget::createWindowContainer(surface, view);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    container->setFocusPolicy(Qt::NoFocus);
    Attachment a;
    a.presenter.reset(new GlFramePresenter(context, surface));
    a.container = container;
    return a;
}

GlFramePresenter::GlFramePresenter(QOpenGLContext *context, QWindow *surface)
    : m_context(context), m_surface(surface)
{
}

GlFramePresenter::~GlFramePresenter()
{
    release();
}

// Call this from the thread the context lives on, while it is current nowhere. Afterwards only the
// given thread may make it current.
void GlFramePresenter::attachThread(QThread *thread)
{
    if (m_context)
        m_context->moveToThread(thread);
}

void GlFramePresenter::release()
{
    if (!m_context)
        return;
    // Textures exist only once m_ready is set, and deleting them needs the context current. If
    // setup failed, the delete below frees the program that initGl() left behind.
    if (m_ready && m_context->makeCurrent(m_surface)) {
        m_context->functions()->glDeleteTextures(3, m_textures);
        delete m_program;
        m_program = nullptr;
        m_context->doneCurrent();
    }
    delete m_program;
    m_program = nullptr;
    delete m_context; // on the thread it lives on
    m_context = nullptr;
    m_ready = false;
}

bool GlFramePresenter::initGl()
{
    m_program = new QOpenGLShaderProgram;
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource())
        || !m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource())) {
        return false;
    }
    // Locations take effect at link time, so they are bound before link(); present() relies on 0
    // and 1.
    m_program->bindAttributeLocation("pos", 0);
    m_program->bindAttributeLocation("tex", 1);
    if (!m_program->link())
        return false;
    QOpenGLFunctions *gl = m_context->functions();
    gl->glGenTextures(3, m_textures);
    for (unsigned t : m_textures) {
        gl->glBindTexture(GL_TEXTURE_2D, t);
        // The default minifying filter expects mipmaps, and none are made here, so without this
        // the texture would be incomplete.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    m_rowLength = !m_context->isOpenGLES() || m_context->format().majorVersion() >= 3;
    m_ready = true;
    return true;
}

void GlFramePresenter::upload(int index, int w, int h, int bytesPerPixel, const uchar *data, int stride)
{
    QOpenGLFunctions *gl = m_context->functions();
    const GLenum format = bytesPerPixel == 2 ? kLuminanceAlpha : kLuminance;
    gl->glActiveTexture(GL_TEXTURE0 + index);
    gl->glBindTexture(GL_TEXTURE_2D, m_textures[index]);
    // The default alignment of 4 would make GL expect 376 bytes for a tightly packed row of 375.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uchar *pixels = data;
    if (stride != w * bytesPerPixel) {
        if (m_rowLength) {
            // The row length counts pixels, not bytes: NV12 chroma 375 pixels wide with a stride
            // of 768 bytes gives 768 / 2 = 384.
            gl->glPixelStorei(kUnpackRowLength, stride / bytesPerPixel);
        } else {
            m_repack.resize(qsizetype(w) * bytesPerPixel * h);
            for (int row = 0; row < h; ++row)
                memcpy(m_repack.data() + qsizetype(row) * w * bytesPerPixel, data + qsizetype(row) * stride,
                       size_t(w) * bytesPerPixel);
            pixels = reinterpret_cast<const uchar *>(m_repack.constData());
        }
    }
    // Storage is made anew only when the size or the bytes per pixel change, as on a rotation or a
    // switch between NV12 and YUV420P. Otherwise the existing storage is overwritten.
    if (m_texW[index] != w || m_texH[index] != h || m_texBpp[index] != bytesPerPixel) {
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
        m_texW[index] = w;
        m_texH[index] = h;
        m_texBpp[index] = bytesPerPixel;
    } else {
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
    }
    // Unpack state outlives the call; a leftover row length would skew the next tightly packed
    // plane.
    if (m_rowLength && stride != w * bytesPerPixel)
        gl->glPixelStorei(kUnpackRowLength, 0);
}

bool GlFramePresenter::present(const VideoFrame &frame, qint64, const PresentTarget &target)
{
    if (!m_context || m_failed)
        return false;
    const VideoFrame::Format format = frame.format();
    if (format != VideoFrame::Format::YUV420P && format != VideoFrame::Format::NV12)
        return false;
    if (!m_surface->handle() || !m_context->makeCurrent(m_surface))
        return false; // no drawable yet: the picture is dropped
    // Unlike a missing drawable, which the next picture tries again, a setup failure is final for
    // this presenter.
    if (!m_ready && !initGl()) {
        m_failed = true;
        m_context->doneCurrent();
        return false;
    }
    QOpenGLFunctions *gl = m_context->functions();
    const int w = frame.width(), h = frame.height();
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    upload(0, w, h, 1, frame.plane(0), frame.stride(0));
    if (format == VideoFrame::Format::NV12) {
        upload(1, cw, ch, 2, frame.plane(1), frame.stride(1));
    } else {
        upload(1, cw, ch, 1, frame.plane(1), frame.stride(1));
        upload(2, cw, ch, 1, frame.plane(2), frame.stride(2));
    }
    const QSize shown = target.landscape ? target.pixels.transposed() : target.pixels;
    gl->glViewport(0, 0, shown.width(), shown.height());
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);

    // Corners top-left, bottom-left, top-right, bottom-right; the picture's first row at the top.
    static const GLfloat kPos[] = {-1, 1, -1, -1, 1, 1, 1, -1};
    static const GLfloat kUpright[] = {0, 0, 0, 1, 1, 0, 1, 1};
    // Turned a quarter to the left: the phone's top-left corner lands at the bottom left.
    static const GLfloat kTurned[] = {1, 0, 0, 0, 1, 1, 0, 1};
    m_program->bind();
    m_program->setUniformValue("texY", 0);
    m_program->setUniformValue("texU", 1);
    // NV12 leaves the third texture untouched, so texV points at the chroma texture in unit 1 and
    // nothing stale is sampled.
    m_program->setUniformValue("texV", format == VideoFrame::Format::NV12 ? 1 : 2);
    m_program->setUniformValue("nv12", format == VideoFrame::Format::NV12 ? 1.0f : 0.0f);
    m_program->setUniformValue("fullRange", frame.isFullRange() ? 1.0f : 0.0f);
    // With no buffer bound, GL reads the pointers below as addresses in client memory rather than
    // offsets into a buffer.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kPos);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, target.landscape ? kTurned : kUpright);
    gl->glEnableVertexAttribArray(0);
    gl->glEnableVertexAttribArray(1);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
    m_program->release();
    // A successful draw leaves the context current on this thread; only the setup failure path and
    // release() let go of it.
    m_context->swapBuffers(m_surface);
    return true;
}
