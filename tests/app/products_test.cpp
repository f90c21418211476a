// The three products as built: their constants and their embedded form descriptions, loaded
// through the form reader into a running main window.
#include <chrono>

#include "ornament_fixture.h"

#if ORN_HAVE_PRODUCTS
#include "app/products/catalog.h"
#include "ui/application.h"

namespace orn::apptest {
namespace {

using ProductsTest = OrnamentTest;

// The first product uses one tag for both its about and download tags, while the other two
// products each use two distinct tags.
TEST_F(ProductsTest, EachProductsConstants) {
  EXPECT_EQ(FernlightProduct().Name, "Fernlight");
  EXPECT_EQ(FernlightProduct().AboutTag, "spirit");
  EXPECT_EQ(FernlightProduct().DownloadTag, "spirit");
  EXPECT_EQ(VelmoraProduct().Name, "Velmora");
  EXPECT_EQ(VelmoraProduct().AboutTag, "velmora1");
  EXPECT_EQ(VelmoraProduct().DownloadTag, "velmora2");
  EXPECT_EQ(SarnithProduct().Name, "Sarnith");
  EXPECT_EQ(SarnithProduct().AboutTag, "sarnith1");
  EXPECT_EQ(SarnithProduct().DownloadTag, "sarnith2");
}

// Each case loads a product's embedded description into a new main window and checks it against
// SizeOf. It then shows the window and waits for the animation to present frames, and tears
// everything down before the next product.
TEST_F(ProductsTest, EmbeddedDescriptionsRunInTheMainWindow) {
  struct Case {
    const char* Product;
    const TProduct& Constants;
    bool Transparent;
  };
  const Case Cases[] = {{"fernlight", FernlightProduct(), false},
                        {"velmora", VelmoraProduct(), true},
                        {"sarnith", SarnithProduct(), true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Product);
    ProductName = C.Product;
    // Both the fixture's product name and the active constants are replaced on every pass, before
    // the form for that product is created.
    SetActiveProduct(C.Constants);
    const TProductSize S = SizeOf(C.Product);
    TfrmMain* F = nullptr;
    Application()->CreateForm(F, std::string(C.Constants.Description()));
    // Handing the form to the fixture means that an ASSERT that ends the pass early still leaves
    // the form for the fixture to free.
    Form.reset(F);
    EXPECT_EQ(F->ClientWidth(), S.ClientWidth);
    EXPECT_EQ(F->ClientHeight(), S.ClientHeight);
    EXPECT_EQ(F->Gif->Transparent(), C.Transparent);
    EXPECT_TRUE(F->Gif->Animate());
    ASSERT_GT(F->Gif->Image()->FrameCount(), 1);
    EXPECT_EQ(F->Gif->Image()->Width(), S.PictureWidth);
    EXPECT_EQ(F->Gif->Image()->Height(), S.PictureHeight);
    EXPECT_EQ(F->Gif->FrameIndex(), 0);  // the stored index came before the picture
    ASSERT_NE(F->Image1->Picture()->Bitmap(), nullptr);
    EXPECT_EQ(F->Image1->Picture()->Bitmap()->Width(), S.PictureWidth);
    EXPECT_EQ(F->Image1->Picture()->Bitmap()->Height(), S.PictureHeight);

    F->Show();
    // The shown headless window takes the picture's size, not ClientWidth and ClientHeight, and it
    // must carry a non-empty region.
    const THeadlessWindow W = Win();
    EXPECT_TRUE(W.Visible);
    EXPECT_EQ(W.Bounds.Width(), S.PictureWidth);
    EXPECT_EQ(W.Bounds.Height(), S.PictureHeight);
    EXPECT_TRUE(W.HasRegion);
    EXPECT_FALSE(W.Region.empty());
    EXPECT_TRUE(Errors().empty());
    // The picture animates: frames step on the animator's timer.
    const int Presents = Win().PresentCount;
    // The loop waits for three presents beyond the count taken after Show, but it is capped at 30
    // seconds, so a stalled animation fails the EXPECT_GE below instead of hanging the test.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Win().PresentCount < Presents + 3 && std::chrono::steady_clock::now() < Deadline) {
      Backend().Drain();
      // Each pass drains the backend and then waits up to 5 ms on queued calls, so the loop polls
      // rather than blocks.
      Services().WaitForQueuedCalls(std::chrono::milliseconds(5));
    }
    EXPECT_GE(Win().PresentCount, Presents + 3);
    // The form is freed before the application is reset, so the next product starts from an empty
    // application.
    Form.reset();
    Application()->Reset();
  }
}

}  // namespace
}  // namespace orn::apptest
#endif
