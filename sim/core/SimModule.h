#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class SimContext;

// One family of endpoints (or one extra server) of the stand-in. A module registers its routes in
// install() and restores its own state in reset() (called on POST /_sim/reset, after the world has been
// seeded again). Register a module with SIM_REGISTER_MODULE(ClassName) in its .cpp file; nothing else
// has to change.
class SimModule
{
public:
    virtual ~SimModule() = default;
    virtual void install(SimContext &context) = 0;
    virtual void reset() {}
};

class SimModuleRegistry
{
public:
    using Factory = std::function<std::unique_ptr<SimModule>()>;
    struct Entry
    {
        QString name;
        Factory factory;
    };

    static void add(const char *name, Factory factory);
    // Every registered module, sorted by name so that the install order never depends on link order.
    static std::vector<Entry> entries();

private:
    static std::vector<Entry> &storage();
};

template <typename T>
struct SimModuleRegistrar
{
    explicit SimModuleRegistrar(const char *name)
    {
        SimModuleRegistry::add(name, [] { return std::unique_ptr<SimModule>(new T); });
    }
};

#define SIM_REGISTER_MODULE(Type) \
    namespace { \
    const SimModuleRegistrar<Type> simModuleRegistrar_##Type(#Type); \
    }
