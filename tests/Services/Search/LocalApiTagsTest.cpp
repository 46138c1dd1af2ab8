// POST /tag through the tag store on the GUI thread, and the generated colours.
#include "tests/Services/Search/LocalApiFixture.h"

namespace vessa::test {
namespace {

// Each step moves the hue by about 0.618 of the circle and keeps the whole turns out: 0, then 222
// degrees, then 445 - 360 = 85, then 307. The strongest channel stays D9 and the weakest 4C, so
// only the hue changes.
TEST(LocalApiTagColor, WalksTheHueByTheGoldenRatio) {
    EXPECT_EQ(generatedTagColor(0), "#D94C4C");
    EXPECT_EQ(generatedTagColor(1), "#4C75D9");
    EXPECT_EQ(generatedTagColor(2), "#9ED94C");
    EXPECT_EQ(generatedTagColor(3), "#D94CC7");
}

class LocalApiTags : public LocalApiTest {
protected:
    // Only a title is sent, so the colour has to be generated.
    static std::string body(int i) { return nlohmann::json{{"title", "Tag " + std::to_string(i)}}.dump(); }
};

TEST_F(LocalApiTags, GeneratedColoursFollowTheStoresCount) {
    // The colours of the indexes 0 to 3: each new tag takes the number of tags already there. The
    // two paths alternate below and must share that one count.
    const char* expected[] = {"#D94C4C", "#4C75D9", "#9ED94C", "#D94CC7"};
    for (int i = 0; i < 4; ++i) {
        const HttpReply reply = post(i % 2 ? "/api/tag" : "/tag", body(i));
        ASSERT_EQ(reply.status, 201) << reply.body;
        EXPECT_EQ(reply.json()["color"], expected[i]);
        EXPECT_EQ(reply.json()["title"], "Tag " + std::to_string(i));
    }
    // One refresh of the store for each tag created.
    EXPECT_EQ(tagStore->refreshCalls, 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 4);
}

TEST_F(LocalApiTags, ColoursAreTakenAsSentUnlessEmpty) {
    // An empty or null colour counts as not sent, so A and B get the generated colours 0 and 1. A
    // single space is not empty and is kept, and text that is no colour is stored without a check.
    const struct {
        nlohmann::json request;
        std::string color;
    } cases[] = {
        {{{"title", "A"}, {"color", ""}}, "#D94C4C"},
        {{{"title", "B"}, {"color", nullptr}}, "#4C75D9"},
        {{{"title", "C"}, {"color", " "}}, " "},
        {{{"title", "D"}, {"color", "not a colour"}}, "not a colour"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = post("/tag", c.request.dump());
        ASSERT_EQ(reply.status, 201) << reply.body;
        EXPECT_EQ(reply.json()["color"], c.color);
        // The stored row is read as well, since the reply alone could differ from what was saved.
        EXPECT_EQ(read([&](Connection& db) {
                      return db.column("SELECT color FROM audioTag WHERE id = ?", reply.json()["id"].get<int64_t>());
                  }),
                  std::vector<QString>{QString::fromStdString(c.color)});
    }
}

// A title that a tag has already, in any case, answers with that tag as it is stored.
TEST_F(LocalApiTags, TitlesAreTrimmedAndAnExistingTitleGivesItsTag) {
    // The \n is a JSON escape, so the title arrives with a real line break, which is trimmed along
    // with the spaces.
    const HttpReply first = post("/tag", R"({"title":"  Rain\n","color":"#FFFFFF"})");
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.json()["title"], "Rain");
    // The first repeat sends another colour, which is ignored, and the second differs in case and
    // outer spaces. Both are answered with 201, as a new tag would be.
    for (const char* again : {R"({"title":"Rain","color":"#000000"})", R"({"title":" rAIN "})"}) {
        SCOPED_TRACE(again);
        const HttpReply reply = post("/tag", again);
        ASSERT_EQ(reply.status, 201) << reply.body;
        EXPECT_EQ(reply.json(), first.json());
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Rain' AND color = '#FFFFFF'"), 1);
    // The count has not grown, so a known title is recognised before the text model is asked.
    EXPECT_EQ(tagEmbedder.calls, 2); // the first tag's two prompts only

    // An import's tag list links the same tag rather than making a second one.
    wav("In/drop.wav");
    mkdir("Lib");
    scannedRoot("Lib");
    // The file lies outside the library and is imported into the scanned folder, with the tag in
    // capitals to show that imports ignore case too.
    const HttpReply imported = post("/asset", nlohmann::json{{"filePath", at("In/drop.wav").toStdString()},
                                                            {"folderPath", at("Lib").toStdString()},
                                                            {"tags", {"RAIN"}}}.dump());
    ASSERT_EQ(imported.status, 201) << imported.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag WHERE audioTagId = " + std::to_string(first.json()["id"].get<int64_t>())), 1);
}

TEST_F(LocalApiTags, BadRequestsCreateNothing) {
    // A missing title, text that is not JSON and a title of the wrong type share this one message.
    // A title that is empty after trimming is readable and gets its own.
    const std::string generic = R"({"error": "Invalid request format: The data could not be read because it is not in the correct format."})";
    const struct {
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {R"({"color":"#FFFFFF"})", 400, generic},
        {"not json", 400, generic},
        {R"({"title":7})", 400, generic},
        {R"({"title":" \n\t "})", 400, R"({"error": "Tag title cannot be empty."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = post("/tag", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.answer);
    }
    // The request is valid, so a failing text model gives 500. The final count shows that no row
    // was written before the failure, nor by the bad requests above.
    tagEmbedder.failing = {"Broken"};
    const HttpReply failed = post("/tag", R"({"title":"Broken"})");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"error": "The text model failed."})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 0);
}

} // namespace
} // namespace vessa::test
