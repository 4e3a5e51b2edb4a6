#include "test_scene.h"

#include <hostsdk/module_resources.h>
#include <hostsdk/win32_messages.h>

#include <string>

TEST_F(HostTest, MessageBoxesTakeScriptedAnswersThenTheirDefaultButton)
{
    HWND owner = GetCOREInterface()->GetMainHWnd();
    // The one scripted answer goes to the first box, and later boxes take their default button:
    // Yes for MB_YESNO, No with MB_DEFBUTTON2, OK for MB_OK.
    host().scriptAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(owner, L"first", L"t", MB_YESNO | MB_ICONWARNING), IDNO);
    EXPECT_EQ(MessageBoxW(owner, L"second", L"t", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(owner, L"third", L"t", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, L"fourth", L"t", MB_OK), IDOK);

    // Every box is logged with its text, its owner and whether a script answered it.
    const auto& log = host().messageBoxes();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].text, L"first");
    EXPECT_EQ(log[0].owner, owner);
    EXPECT_TRUE(log[0].scripted);
    EXPECT_FALSE(log[1].scripted);
    EXPECT_EQ(log[3].owner, nullptr);
}

TEST_F(HostTest, AnAnswerThatIsNoButtonOfTheBoxIsUsedUpAndTheDefaultButtonAnswers)
{
    struct CaseT
    {
        UINT type;
        int scripted;
        int answer; // what the box gives
    };
    // An answer that is no button of the box is still used up. For example, IDCANCEL for MB_YESNO
    // | MB_DEFBUTTON2 gives the default IDNO and is kept as unfitAnswer, while IDCANCEL fits
    // MB_YESNOCANCEL and MB_OKCANCEL.
    const CaseT cases[] = {
        {MB_YESNO, IDOK, IDYES},           {MB_YESNO | MB_DEFBUTTON2, IDCANCEL, IDNO},
        {MB_OK, IDYES, IDOK},              {MB_OKCANCEL | MB_DEFBUTTON2, IDNO, IDCANCEL},
        {MB_YESNOCANCEL, IDOK, IDYES},     {MB_YESNOCANCEL, IDCANCEL, IDCANCEL},
        {MB_OKCANCEL, IDCANCEL, IDCANCEL},
    };
    for (const CaseT& c : cases)
    {
        host().scriptAnswer(c.scripted);
        EXPECT_EQ(MessageBoxW(nullptr, L"question", L"t", c.type), c.answer) << c.type << " " << c.scripted;
        const hostsim::MessageBoxRecord& box = host().messageBoxes().back();
        // In these cases the box gives the scripted answer exactly when that answer is one of its
        // buttons.
        const bool fits = c.answer == c.scripted;
        EXPECT_EQ(box.scripted, fits);
        EXPECT_EQ(box.unfitAnswer, fits ? 0 : c.scripted);
        EXPECT_EQ(host().pendingAnswers(), 0u) << "the answer is used up either way";
    }
}

TEST_F(HostTest, PeekingForEscapeLeavesOtherMessagesInOrder)
{
    HWND main = GetCOREInterface()->GetMainHWnd();
    PostMessageW(main, WM_CHAR, 'a', 0);
    host().postKeyDown('A');
    host().postKeyDown(VK_ESCAPE);

    MSG msg{};
    // The queue holds WM_CHAR, then key downs for 'A' and Escape. Filtered to WM_KEYDOWN, the peek
    // passes over WM_CHAR, and PM_NOREMOVE leaves all three queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(host().queuedMessages(), 3u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(msg.wParam, VK_ESCAPE);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    // A range of 0 to 0 takes any message, so WM_CHAR, which was passed over before, is still
    // first.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
}

TEST_F(HostTest, StringTablesAreKeptPerModuleAndCutToTheBuffer)
{
    static const StringResource tableA[] = {{1, L"alpha"}, {2, L"a much longer text"}};
    static const StringResource tableB[] = {{1, L"beta"}};
    static char moduleA, moduleB;
    // The addresses of two distinct statics serve as module handles, so the same id 1 finds a
    // different text in each.
    auto a = reinterpret_cast<HINSTANCE>(&moduleA);
    auto b = reinterpret_cast<HINSTANCE>(&moduleB);
    HostRegisterStringTable(a, tableA, 2);
    HostRegisterStringTable(b, tableB, 1);

    wchar_t buffer[8];
    EXPECT_EQ(LoadStringW(a, 1, buffer, 8), 5);
    EXPECT_EQ(std::wstring(buffer), L"alpha");
    EXPECT_EQ(LoadStringW(b, 1, buffer, 8), 4);
    EXPECT_EQ(std::wstring(buffer), L"beta");
    // The count leaves out the terminator: a buffer of 8 holds 7 characters and the null, so the
    // longer text becomes "a much ". A missing id or a zero-size buffer gives 0.
    EXPECT_EQ(LoadStringW(a, 2, buffer, 8), 7);
    EXPECT_EQ(std::wstring(buffer), L"a much ");
    EXPECT_EQ(LoadStringW(b, 2, buffer, 8), 0);
    EXPECT_EQ(LoadStringW(a, 1, buffer, 0), 0);

    HostUnregisterStringTable(a);
    HostUnregisterStringTable(b);
    // Once its table is unregistered, the module has no strings.
    EXPECT_EQ(LoadStringW(a, 1, buffer, 8), 0);
}

TEST_F(HostTest, ProcessorCountComesFromTheHost)
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    host().setProcessorCount(3);
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 3u);
}

TEST_F(HostTest, WrapperReadsEachMeshKindAndConvertsOnlyWhenAsked)
{
    auto* poly = new PolyObject;
    // A quad and a triangle on five vertices; in channel 1 the triangle's map face is {1, 1, 2}.
    poly->mesh.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0), Point3(2, 0, 0)};
    poly->mesh.addFace({0, 1, 2, 3});
    poly->mesh.addFace({1, 4, 2});
    poly->mesh.mtlIds[1] = 7;
    poly->mesh.hidden[1] = true;
    poly->mesh.faceSel.Set(0);
    poly->mesh.maps[1] = MapChannel{{UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(1, 1, 0), UVVert(0, 1, 0)},
                                    {{0, 1, 2, 3}, {1, 1, 2}}};
    ASSERT_TRUE(poly->mesh.isConsistent());
    ObjectState os(poly);
    ObjectWrapper wrapper;
    ASSERT_TRUE(wrapper.Init(0, os));
    EXPECT_EQ(wrapper.Type(), ObjectWrapper::polyObject);
    EXPECT_EQ(wrapper.NumFaces(), 2);
    EXPECT_EQ(wrapper.GetFace(0).numVerts, 4);
    EXPECT_EQ(wrapper.GetMtlID(1), 7);
    EXPECT_EQ(wrapper.GetFaceHidden(1), 1);
    EXPECT_TRUE(wrapper.GetFaceSel()[0]);
    // Selection bits past the two faces read as false.
    EXPECT_FALSE(wrapper.GetFaceSel()[5]);
    const GenFace mapFace = wrapper.GetMapFace(1, 1);
    ASSERT_EQ(mapFace.numVerts, 3);
    EXPECT_EQ(mapFace.verts[1], 1);
    // An unsupported channel and a face past the end both give a face with no vertices.
    EXPECT_FALSE(wrapper.GetChannelSupport(3));
    EXPECT_EQ(wrapper.GetMapFace(3, 0).numVerts, 0);
    EXPECT_EQ(wrapper.GetFace(2).numVerts, 0);
    // Enabling only triangle meshes turns the poly object away.
    EXPECT_FALSE(wrapper.Init(0, os, false, ObjectWrapper::triEnable));
    poly->DeleteThis();

    auto* parametric = new ParametricObject;
    TriObject* triangle = makeTriangle();
    parametric->mesh = triangle->mesh;
    triangle->DeleteThis();
    auto* shape = new ShapeObject;
    ObjectState parametricState(parametric);
    ObjectState shapeState(shape);
    // The parametric object is read only through conversion. With copying on, the converted
    // triangle mesh stays with the wrapper and the state still points at the parametric object.
    EXPECT_FALSE(wrapper.Init(0, parametricState, true, ObjectWrapper::allEnable, ObjectWrapper::asIs));
    ASSERT_TRUE(wrapper.Init(0, parametricState, true, ObjectWrapper::allEnable, ObjectWrapper::convertToTri));
    EXPECT_EQ(wrapper.Type(), ObjectWrapper::triObject);
    EXPECT_EQ(parametricState.obj, parametric) << "a copying wrapper keeps the converted object itself";
    // A shape cannot be converted to a triangle mesh, so Init fails.
    EXPECT_FALSE(wrapper.Init(0, shapeState, true, ObjectWrapper::allEnable, ObjectWrapper::convertToTri));
    parametric->DeleteThis();
    shape->DeleteThis();
}
