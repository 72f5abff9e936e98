// Component base, class factory and creator pattern, driven in-process with the stand-in host.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame/lornids.h"
#include "frame/lornunknown.h"
#include "frame/utf16_constants.h"
#include "lorn/host.h"

namespace {

constexpr lornUID IID_ITestWidget{0x1d0c6f52, 0x3a41, 0x4e0b, {0x8c, 0x77, 0x10, 0x2e, 0x55, 0x9a, 0x61, 0x03}};
// Differs from the widget's id only in the first field, and no object in these tests answers it.
constexpr lornUID IID_Unanswered{0x1d0c6f53, 0x3a41, 0x4e0b, {0x8c, 0x77, 0x10, 0x2e, 0x55, 0x9a, 0x61, 0x03}};

class ITestWidget : public ILornUnknown {
public:
    virtual int32_t Value() = 0;

protected:
    // Protected and not virtual, so nobody can delete a widget through its interface; it goes away
    // through Release.
    ~ITestWidget() = default;
};

// Shared by all tests and never reset, so each test compares with the value it read at its start.
// Atomic because the thread test drops widgets on several threads at once.
std::atomic<int> g_FinalReleases{0};

// The smallest full component: one interface of its own beside the counting base, and an
// initialization that fails when the host offers no factory.
class Widget final : public ITestWidget, public CLornUnknown {
public:
    explicit Widget(ILornUnknown* outer) : CLornUnknown(outer) {}
    // Supplies the public QueryInterface, AddRef and Release that the interface side needs; the
    // aggregation test shows them going to the outer object when there is one.
    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override { return Vesk::KeepHostFactory(host, m_Factory); }
    // Answers the widget's own interface and leaves the rest to the base, which also knows the
    // unknown.
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        // The cast must come before the pointer becomes a void*: with two bases the interface part
        // need not stand at the object's address, and callers cast the result straight back to
        // ITestWidget. The AddRef is the public one, so in an aggregate this reference lands on
        // the outer object.
        if (IsEqualUID(iid, IID_ITestWidget)) {
            *out = static_cast<ITestWidget*>(this);
            AddRef();
            return LORN_OK;
        }
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    void FinalRelease() override { ++g_FinalReleases; }
    int32_t Value() override { return 42; }
    // Static, so its address can serve as the creator function that the class factory is given.
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
        return LornCreateComponent<Widget>(host, outer, iid, out);
    }

private:
    LornPtr<ILornComponentFactory> m_Factory;
};

// A plain counted object standing in for an outer unknown or for a host without a factory.
class Plain final : public ILornUnknown {
public:
    // Answers the unknown only, so a component that asks this object for a host factory gets
    // LORN_E_NOINTERFACE.
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        *out = nullptr;
        if (IsEqualUID(iid, IID_ILornUnknown)) {
            *out = this;
            AddRef();
            return LORN_OK;
        }
        return LORN_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    std::atomic<uint32_t> refs{1};
};

// The caller owns the returned reference and has to release it, or the live-object counts of the
// later tests would start too high.
ILornClassFactory* MakeFactory() {
    void* out = nullptr;
    EXPECT_EQ(CLornClassFactory::Create(&Widget::LornCreate, IID_ILornClassFactory, &out), LORN_OK);
    return static_cast<ILornClassFactory*>(out);
}

TEST(ClassFactory, CreateAnswersItsInterfacesAndCountsAsALiveObject) {
    // The live count covers the whole process, so the tests measure against a value taken first
    // instead of expecting zero.
    const int32_t before = CLornUnknown::GetActiveObjectCount();
    struct Case {
        const lornUID* iid;
        int32_t result;
    } cases[] = {{&IID_ILornClassFactory, LORN_OK}, {&IID_ILornUnknown, LORN_OK}, {&IID_Unanswered, LORN_E_NOINTERFACE}};
    for (const Case& c : cases) {
        // Starts as a non-null dummy, so finding null afterwards proves that the failed call
        // cleared it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CLornClassFactory::Create(&Widget::LornCreate, *c.iid, &out), c.result);
        if (c.result == LORN_OK) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before + 1);
            static_cast<ILornUnknown*>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);  // and the factory made for the failed query is gone
        }
        EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before);
    }
}

TEST(ClassFactory, RefusesMissingArguments) {
    void* out = nullptr;
    EXPECT_EQ(CLornClassFactory::Create(nullptr, IID_ILornClassFactory, &out), LORN_E_INVALIDARG);
    EXPECT_EQ(CLornClassFactory::Create(&Widget::LornCreate, IID_ILornClassFactory, nullptr), LORN_E_INVALIDARG);

    lorn::Host host;
    ILornClassFactory* raw = MakeFactory();
    EXPECT_EQ(raw->CreateInstance(nullptr, nullptr, IID_ITestWidget, &out), LORN_E_INVALIDARG);
    EXPECT_EQ(raw->CreateInstance(host.Unknown(), nullptr, IID_ITestWidget, nullptr), LORN_E_INVALIDARG);
    raw->Release();
}

TEST(ClassFactory, CreateInstanceMakesAComponentThatGoesAwayWithItsLastReference) {
    lorn::Host host;
    const int32_t before = CLornUnknown::GetActiveObjectCount();
    const int finals = g_FinalReleases;
    ILornClassFactory* factory = MakeFactory();
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, IID_ITestWidget, &out), LORN_OK);
    ITestWidget* widget = static_cast<ITestWidget*>(out);
    EXPECT_EQ(widget->Value(), 42);
    // Two more than before: the factory itself counts as a live object beside the widget.
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before + 2);
    EXPECT_EQ(widget->AddRef(), 2u);
    EXPECT_EQ(widget->Release(), 1u);
    // The widget is destroyed here, so only the global counters may be looked at from now on.
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(g_FinalReleases, finals + 1);
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before + 1);
    factory->Release();
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before);
}

TEST(ClassFactory, FailedInitializationDestroysTheObjectWithoutFinalRelease) {
    Plain hostWithoutFactory;
    const int32_t before = CLornUnknown::GetActiveObjectCount();
    const int finals = g_FinalReleases;
    void* out = reinterpret_cast<void*>(1);
    // The object is built before its initialization asks for the factory, so the failure has to
    // destroy it. FinalRelease stays unrun because the object never became usable.
    EXPECT_EQ(Widget::LornCreate(&hostWithoutFactory, nullptr, IID_ITestWidget, &out), LORN_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Called directly, the creator answers a null host with LORN_E_POINTER, while the class
    // factory refuses it with LORN_E_INVALIDARG.
    EXPECT_EQ(Widget::LornCreate(nullptr, nullptr, IID_ITestWidget, &out), LORN_E_POINTER);
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before);
    EXPECT_EQ(g_FinalReleases, finals);
    EXPECT_EQ(hostWithoutFactory.refs, 1u);
}

TEST(ClassFactory, UnansweredInterfaceDestroysTheNewComponent) {
    lorn::Host host;
    const int32_t before = CLornUnknown::GetActiveObjectCount();
    void* out = reinterpret_cast<void*>(1);
    // Here initialization succeeds and only the query fails, so the new component must go although
    // nobody ever held it.
    EXPECT_EQ(Widget::LornCreate(host.Unknown(), nullptr, IID_Unanswered, &out), LORN_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before);
}

TEST(Aggregation, OuterGetsThePrivateUnknownAndInnerInterfacesDelegateToIt) {
    lorn::Host host;
    Plain outer;
    const int32_t before = CLornUnknown::GetActiveObjectCount();
    ILornClassFactory* factory = MakeFactory();

    void* out = reinterpret_cast<void*>(1);
    // Under an outer object only the unknown may be asked for at creation; any other interface
    // would hand out a pointer before the outer object holds the private unknown.
    EXPECT_EQ(factory->CreateInstance(host.Unknown(), &outer, IID_ITestWidget, &out), LORN_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(factory->CreateInstance(host.Unknown(), &outer, IID_ILornUnknown, &out), LORN_OK);
    ILornUnknown* inner = static_cast<ILornUnknown*>(out);
    EXPECT_NE(inner, static_cast<ILornUnknown*>(&outer));
    EXPECT_EQ(outer.refs, 1u);  // the private unknown counts the inner object only

    void* interface = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_ITestWidget, &interface), LORN_OK);
    ITestWidget* widget = static_cast<ITestWidget*>(interface);
    EXPECT_NE(static_cast<void*>(widget), static_cast<void*>(inner));
    EXPECT_EQ(outer.refs, 2u);  // the interface's reference went to the outer object
    widget->AddRef();
    EXPECT_EQ(outer.refs, 3u);

    // Asking an inner interface for the unknown reaches the outer object's own answer.
    void* identity = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_ILornUnknown, &identity), LORN_OK);
    EXPECT_EQ(identity, static_cast<void*>(&outer));
    EXPECT_EQ(outer.refs, 4u);

    // The private unknown answers the unknown with itself.
    void* self = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_ILornUnknown, &self), LORN_OK);
    EXPECT_EQ(self, static_cast<void*>(inner));
    // Gives back the reference of the self query; the one from creation stays and keeps the inner
    // object alive.
    inner->Release();

    // These three releases take the outer count from 4 to 1. They come before the last release of
    // inner, because the widget pointer leads into the inner object and is dead once that is
    // destroyed.
    widget->Release();
    widget->Release();
    static_cast<ILornUnknown*>(identity)->Release();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->Release(), 0u);
    factory->Release();
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before);
}

TEST(Threads, ConcurrentCountingAndFirstUseOfAConstantStayConsistent) {
    lorn::Host host;
    // Nothing reads the constant before the threads start, so its first conversion happens while
    // they compete for it.
    static CFSringRefToUTF16 constant(CFSTR("CLIPINF"));
    const int32_t before = CLornUnknown::GetActiveObjectCount();
    const int finals = g_FinalReleases;
    void* out = nullptr;
    ASSERT_EQ(Widget::LornCreate(host.Unknown(), nullptr, IID_ITestWidget, &out), LORN_OK);
    ITestWidget* widget = static_cast<ITestWidget*>(out);

    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    // Sized beforehand so that each thread writes only its own slot and no lock is needed; the
    // slots are read after the joins.
    std::vector<const unsigned short*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Holds each thread until all eight run, so that the first reads of the constant fall
            // close together.
            while (ready < kThreads) {
                std::this_thread::yield();
            }
            seen[t] = constant;
            for (int i = 0; i < 20000; ++i) {
                // The reference held by the test keeps the count above zero, so none of these
                // pairs can destroy the shared widget.
                widget->AddRef();
                widget->Release();
            }
            // Each thread also makes and drops components of its own.
            for (int i = 0; i < 200; ++i) {
                void* mine = nullptr;
                if (Widget::LornCreate(host.Unknown(), nullptr, IID_ITestWidget, &mine) == LORN_OK) {
                    static_cast<ITestWidget*>(mine)->Release();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::u16string expected = u"CLIPINF";
    for (const unsigned short* text : seen) {
        EXPECT_EQ(text, seen[0]);  // converted once: one buffer for everyone
    }
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(seen[0])), expected);
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before + 1);
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before);
    // One shared widget and 8 * 200 of the threads' own make 1601; a creation that failed in a
    // thread would show up here as a missing release.
    EXPECT_EQ(g_FinalReleases, finals + 1 + kThreads * 200);
}

}  // namespace
