// Editor attachment through the host loop seam, with the fixture's views and a stand-in parent
// window id (no display is needed; an X server, when there is one, sees a stale id).
#include "tests/Features/VST3/TestLoop.h"
#include "tests/Features/VST3/Vst3TestSupport.h"

#include <thread>

using namespace vst3test;
using namespace hosttest;

namespace {

// Exercises opening, using and closing plug-in editors with a loop that turns only when a test
// says so. The fixture installs its TestLoop as the host loop, and tests open an editor on a
// renderer and then watch three things: the loop's registrations, the sizes it recorded and the
// fixture plug-in's call counters. Those counters are shared, so many checks compare a value taken
// beforehand with a later one. The parent handle is a made-up number that is passed along and
// compared, and must not be dereferenced.
void* const kParent = reinterpret_cast<void*>(uintptr_t(0x7FFF0123));

class Vst3Editor : public testing::Test {
protected:
    void SetUp() override {
        const auto api = loop.api();
        vst3_set_host_loop(&api);
    }
    // Runs before the loop member is destroyed, so the host library is not left with a context
    // that points to a dead object.
    void TearDown() override { vst3_set_host_loop(nullptr); }

    // Returns an empty string when the editor opened, otherwise the error text. The close also
    // runs after a failed open, with null, and the renderer is disposed on return, so a call
    // leaves nothing open for the next case.
    std::string openError(int index) {
        auto r = makeRenderer(index, 2);
        if (!r) return "no renderer";
        char error[256] = {};
        vst3_editor* editor = vst3_editor_open(r.get(), kParent, error, sizeof error);
        vst3_editor_close(editor);
        return editor ? "" : error;
    }

    TestLoop loop;
};

Audio constant(float value) { return Audio(2, 3000, value); }

}  // namespace

TEST_F(Vst3Editor, FailsWithoutAHostLoopBeforeTouchingThePlugin) {
    vst3_set_host_loop(nullptr);
    auto r = makeRenderer(kGain, 2);
    ASSERT_TRUE(r);
    // An unchanged count after the failed open shows that the controller was not even given the
    // component's state.
    const int states = stats().setComponentStateCalls;
    char error[64] = {};
    EXPECT_EQ(vst3_editor_open(r.get(), kParent, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no host run loop");
    EXPECT_EQ(stats().setComponentStateCalls, states);
    // There is still no loop here, yet the null renderer is what gets reported: arguments are
    // checked before the loop.
    EXPECT_EQ(vst3_editor_open(nullptr, kParent, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "invalid renderer or parent view");
}

TEST_F(Vst3Editor, RejectsNullArguments) {
    auto r = makeRenderer(kGain, 2);
    char error[64] = {};
    EXPECT_EQ(vst3_editor_open(r.get(), nullptr, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "invalid renderer or parent view");
    vst3_editor_close(nullptr);
    // A short buffer gets a cut, terminated text; a zero length gets nothing.
    char small[6];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(vst3_editor_open(r.get(), nullptr, small, 4), nullptr);
    EXPECT_STREQ(small, "inv");
    // A length of 4 leaves room for three letters and the terminator, so the byte after them must
    // keep its old value.
    EXPECT_EQ(small[4], 'x');
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(vst3_editor_open(r.get(), nullptr, small, 0), nullptr);
    EXPECT_EQ(small[0], 'x');
}

TEST_F(Vst3Editor, AnEditMadeInTheEditorReachesLaterRendersAlsoAfterClose) {
    auto r = makeRenderer(kGain, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(render(r.get(), constant(0.5f))->channels[0][100], 0.5f);
    char error[256] = {};
    vst3_editor* editor = vst3_editor_open(r.get(), kParent, error, sizeof error);
    ASSERT_NE(editor, nullptr) << error;
    // The view edited parameter 0 to 0.25 when attached: gain 0.5.
    EXPECT_EQ(render(r.get(), constant(0.5f))->channels[1][2999], 0.25f);
    EXPECT_EQ(loop.registered(), 2u);  // its timer and descriptor
    loop.runFor(std::chrono::milliseconds(30));
    vst3_editor_close(editor);
    EXPECT_EQ(loop.registered(), 0u);
    EXPECT_EQ(render(r.get(), constant(0.5f))->channels[0][0], 0.25f);
    // Rendering twice shows that the first render after the close does not use the edit up.
    EXPECT_EQ(render(r.get(), constant(0.5f))->channels[0][0], 0.25f);

    // Reopening gives the controller the component's state, its own saved state and the edits.
    const int componentStates = stats().setComponentStateCalls;
    const int controllerStates = stats().controllerSetStateCalls;
    const int params = stats().setParamNormalizedCalls;
    editor = vst3_editor_open(r.get(), kParent, error, sizeof error);
    ASSERT_NE(editor, nullptr) << error;
    EXPECT_EQ(stats().setComponentStateCalls - componentStates, 1);
    EXPECT_EQ(stats().controllerSetStateCalls - controllerStates, 1);
    // The size counts the terminator: ten letters plus one give 11 bytes.
    EXPECT_EQ(stats().lastControllerStateSize, static_cast<int>(sizeof "controller"));
    // One parameter was edited, so one value is replayed, and it is the 0.25 from the first
    // session.
    EXPECT_EQ(stats().setParamNormalizedCalls - params, 1);
    EXPECT_EQ(stats().lastParamNormalized, 0.25);
    vst3_editor_close(editor);
}

TEST_F(Vst3Editor, ASecondOpenClosesTheFirst) {
    auto r = makeRenderer(kGain, 2);
    char error[256] = {};
    // Counted before the first open, so the differences below cover both editors.
    const int removed = stats().viewsRemoved;
    const int terminated = stats().controllerTerminates[kGain];
    vst3_editor* first = vst3_editor_open(r.get(), kParent, error, sizeof error);
    ASSERT_NE(first, nullptr) << error;
    vst3_editor* second = vst3_editor_open(r.get(), kParent, error, sizeof error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_EQ(stats().viewsRemoved - removed, 1);
    EXPECT_EQ(stats().controllerTerminates[kGain] - terminated, 1);
    EXPECT_EQ(loop.registered(), 2u);
    // Disposing the renderer closes the editor that is open.
    r.reset();
    // No close call was made for the second editor; its handle must not be used once the renderer
    // is gone.
    EXPECT_EQ(stats().viewsRemoved - removed, 2);
    EXPECT_EQ(loop.registered(), 0u);
}

TEST_F(Vst3Editor, ASelfControllingComponentIsNotTerminatedByTheEditor) {
    auto r = makeRenderer(kSelfControlled, 2);
    ASSERT_TRUE(r);
    char error[256] = {};
    vst3_editor* editor = vst3_editor_open(r.get(), kParent, error, sizeof error);
    ASSERT_NE(editor, nullptr) << error;
    vst3_editor_close(editor);
    EXPECT_EQ(stats().componentTerminates[kSelfControlled], 0);
    EXPECT_EQ(stats().controllerTerminates[kSelfControlled], 0);
    // Input 1.0 still comes out as 0.5, so the component keeps processing after its editor has
    // closed.
    EXPECT_EQ(render(r.get(), constant(1.0f))->channels[0][0], 0.5f);
    r.reset();
    // Component and controller are one object here, so it must be terminated once, and only when
    // the renderer goes.
    EXPECT_EQ(stats().componentTerminates[kSelfControlled], 1);
}

TEST_F(Vst3Editor, OpeningOutcomesByPluginAnswer) {
    struct Case {
        int index;
        std::string error;
    };
    // An empty text means the editor has to open. A plug-in that answers "not implemented" to the
    // platform question is still tried, while a plain "false" ends the attempt with an error.
    for (const Case& c : {Case{kCapitalEditorOnly, ""}, Case{kPlatformNotImplemented, ""},
                          Case{kPlatformFalse, "plug-in does not support X11EmbedWindowID"},
                          Case{kRefuseAttach, "attach editor view: plug-in rejected attachment"},
                          Case{kControllerInitFails, "plug-in has no edit controller"},
                          Case{kNoEditor, "plug-in has no editor view"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(openError(c.index), c.error) << c.index;
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.error.empty()) {
            EXPECT_NE(log.find("[VST3] HostTestFx.vst3 editor: "), std::string::npos) << log;
        }
        // Holds for the failures too: an attempt that stops halfway must take back what it
        // registered.
        EXPECT_EQ(loop.registered(), 0u);
    }
}

TEST_F(Vst3Editor, AResizeRequestReachesTheParentOnTheNextLoopTurn) {
    auto r = makeRenderer(kResizer, 2);
    char error[256] = {};
    vst3_editor* editor = vst3_editor_open(r.get(), kParent, error, sizeof error);
    ASSERT_NE(editor, nullptr) << error;
    // The view's own size is applied while opening; the plug-in's request waits for the loop.
    ASSERT_FALSE(loop.sizes.empty());
    EXPECT_EQ(loop.sizes.back().width, 300);
    EXPECT_EQ(loop.sizes.back().height, 200);
    // One turn without waiting is enough for 600 x 400 to follow the 300 x 200 set during the
    // open.
    loop.turn();
    EXPECT_EQ(loop.sizes.back().parent, kParent);
    EXPECT_EQ(loop.sizes.back().width, 600);
    EXPECT_EQ(loop.sizes.back().height, 400);
    vst3_editor_close(editor);
}

TEST_F(Vst3Editor, HandlersLeftRegisteredAreDroppedAtClose) {
    auto r = makeRenderer(kLeakyRunLoop, 2);
    char error[256] = {};
    vst3_editor* editor = vst3_editor_open(r.get(), kParent, error, sizeof error);
    ASSERT_NE(editor, nullptr) << error;
    // Both registrations are still there just before the close, so the zero afterwards is the work
    // of the close itself.
    EXPECT_EQ(loop.registered(), 2u);
    vst3_editor_close(editor);
    EXPECT_EQ(loop.registered(), 0u);
}

TEST_F(Vst3Editor, DisposingFromAnotherThreadClosesTheEditorOnTheLoopThread) {
    auto r = makeRenderer(kGain, 2);
    char error[256] = {};
    ASSERT_NE(vst3_editor_open(r.get(), kParent, error, sizeof error), nullptr) << error;
    const int removed = stats().viewsRemoved;
    std::atomic<bool> done{false};
    // This thread must keep turning the loop until the dispose returns, because the editor's close
    // runs here. Joining straight away would stop those turns.
    std::thread other([&] {
        // Releasing hands over the raw handle, so the smart pointer does not dispose the renderer
        // a second time at the end of the test.
        vst3_renderer_dispose(r.release());
        done = true;
    });
    while (!done) loop.turn(2);
    other.join();
    EXPECT_EQ(stats().viewsRemoved - removed, 1);
    EXPECT_EQ(loop.registered(), 0u);
}
