#include "core/SimContext.h"
#include "core/SimModule.h"
#include "media/MediaGateway.h"

#include <cstdio>

// The media gateway as a module of the stand-in: "mediaWs" and "mediaWss" on the ready line.
class MediaGatewayModule : public SimModule
{
public:
    void install(SimContext &context) override
    {
        m_gateway = new MediaGateway(context);
        QString error;
        if (!m_gateway->listen(context.options.host, context.ready, &error))
            std::fprintf(stderr, "zelqora-sim: %s\n", qPrintable(error));
    }
    void reset() override
    {
        if (m_gateway)
            m_gateway->reset();
    }

private:
    MediaGateway *m_gateway = nullptr; // owned by the context's owner
};
SIM_REGISTER_MODULE(MediaGatewayModule)
