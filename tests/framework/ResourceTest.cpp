// The resource search list and the extension-module records.
#include "TestModule.h"

namespace {

// Template 701 repeats an id of the test module but has the title "other" where the test module's
// has none, so the title tells which module answered a lookup. Id 9000 exists only here.
const DialogTemplate kOtherDialogs[] = {
    {kEmptyDialog, 1, 2, 30, 40, WS_CHILD, 0, 8, nullptr, "other", nullptr, nullptr, {}},
    {9000, 0, 0, 10, 10, WS_CHILD, 0, 8, nullptr, nullptr, nullptr, nullptr, {}},
};
// Reuses the id of a framework string, so the text returned shows which of the two was found
// first.
const StringResource kOtherStrings[] = {{AFX_IDP_PARSE_REAL, "Type a number, please."}};
const ModuleResources kOtherResources = {"other module", kOtherDialogs, {}, kOtherStrings};

using ResourceTest = FrameworkTest;

TEST_F(ResourceTest, ALinkedModuleIsFoundUntilItEnds)
{
    const DialogTemplate* t = AfxFindDialogTemplate(kSampleDialog);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->controls.size(), 6u);
    ASSERT_NE(AfxFindDialogInitData(kSampleDialog), nullptr);
    EXPECT_EQ(AfxFindDialogInitData(kSampleDialog)->records.size(), 5u);
    EXPECT_STREQ(AfxFindString(kModuleString), "A string of the test module.");
    EXPECT_EQ(AfxFindDialogTemplate(4242), nullptr);

    // Ending the module takes its library off the search list, so the ids found above now give
    // null. TearDown ends the same record again, so the call has to accept one already ended.
    AfxTermExtensionModule(module);
    EXPECT_FALSE(module.bInitialized);
    EXPECT_EQ(AfxFindDialogTemplate(kSampleDialog), nullptr);
    EXPECT_EQ(AfxFindString(kModuleString), nullptr);
    CDialog dlg(kSampleDialog, &host);
    EXPECT_FALSE(dlg.Create(kSampleDialog, &host));
    // The framework's own strings stay.
    EXPECT_STREQ(AfxFindString(AFX_IDP_PARSE_REAL), "Please enter a number.");
}

TEST_F(ResourceTest, SearchOrderIsApplicationThenLibrariesThenSystemThenFramework)
{
    AFX_EXTENSION_MODULE other{};
    ASSERT_TRUE(AfxInitExtensionModule(other, AfxMakeModuleHandle(&kOtherResources)));
    // TRUE makes this a system library, searched after the ordinary one from SetUp. Nothing
    // deletes it here; ending the module below takes it off the list.
    new CDynLinkLibrary(other, TRUE);
    // An ordinary library before a system one; the system one before the
    // framework's own strings.
    EXPECT_STREQ(AfxFindDialogTemplate(kEmptyDialog)->title, nullptr);
    EXPECT_STREQ(AfxFindString(AFX_IDP_PARSE_REAL), "Type a number, please.");
    EXPECT_NE(AfxFindDialogTemplate(9000), nullptr);

    // The application's resources come first of all.
    AfxSetResourceHandle(AfxMakeModuleHandle(&kOtherResources));
    EXPECT_STREQ(AfxFindDialogTemplate(kEmptyDialog)->title, "other");
    EXPECT_EQ(AfxFindDialogInitData(kSampleDialog), AfxFindDialogInitData(kSampleDialog));
    // The resource handle outlives the test and SetUp does not reset it, so without this line
    // later lookups would still start at this module.
    AfxSetResourceHandle(nullptr);

    AfxTermExtensionModule(other);
    EXPECT_EQ(AfxFindDialogTemplate(9000), nullptr);
    EXPECT_NE(AfxFindDialogTemplate(kSampleDialog), nullptr) << "only that module's library went";
}

TEST_F(ResourceTest, InitialDataBelongsToTheModuleOfTheTemplate)
{
    // The other module's template 701 has no initial data of its own, even
    // though the test module has a block for 700.
    AfxSetResourceHandle(AfxMakeModuleHandle(&kOtherResources));
    EXPECT_EQ(AfxFindDialogInitData(kEmptyDialog), nullptr);
    // The application's module has no template 700, so the search goes on to the test module,
    // which has both template and block.
    EXPECT_NE(AfxFindDialogInitData(kSampleDialog), nullptr);
    AfxSetResourceHandle(nullptr);
}

TEST_F(ResourceTest, ModuleHandlesAndInitialisation)
{
    EXPECT_EQ(AfxMakeModuleHandle(&kOtherResources), AfxMakeModuleHandle(&kOtherResources));
    EXPECT_EQ(AfxMakeModuleHandle(nullptr), nullptr);
    EXPECT_EQ(AfxGetModuleResources(AfxMakeModuleHandle(&kOtherResources)), &kOtherResources);
    int notAModule = 0;
    // Points at a plain int, so the lookup has to tell real module handles from other addresses.
    HINSTANCE bogus = reinterpret_cast<HINSTANCE>(&notAModule);
    EXPECT_EQ(AfxGetModuleResources(bogus), nullptr);

    AFX_EXTENSION_MODULE refused{};
    EXPECT_FALSE(AfxInitExtensionModule(refused, bogus));
    EXPECT_FALSE(AfxInitExtensionModule(refused, nullptr));
    EXPECT_FALSE(refused.bInitialized);

    // SetUp already initialised this record with kTestResources; the call returns TRUE but ignores
    // the new handle.
    EXPECT_TRUE(AfxInitExtensionModule(module, AfxMakeModuleHandle(&kOtherResources)))
        << "a second call for an initialised record changes nothing";
    EXPECT_EQ(module.hModule, AfxMakeModuleHandle(&kTestResources));
}

}  // namespace
