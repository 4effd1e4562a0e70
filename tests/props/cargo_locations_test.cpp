// Cargo in the four generated locations, as a player meets it in free
// driving: the truck stops with its nose in the loading bay's stop box, pieces
// of the location's cargo drop into its bed and ride there while it drives
// off; in the delivery zone they float away with the log line.
#include "stage/course_fixture.h"

#include "props/loadSpawn.h"
#include "props/tempCargo.h"

namespace {

struct Location {
    const char* scene;
    const char* cargo;
};
const Location kLocations[] = {{"levelN1", "CargoRock"},
                               {"levelNa1", "CargoCrate"},
                               {"levelN0", "CargoSack"},
                               {"levelN01", "CargoBarrel"}};

class CargoLocations : public stagetest::CourseTest {
  protected:
    void freeDrive(int location) {
        DATA* d = bootRecord();
        ASSERT_TRUE(d);
        d->lvlLocation = location;
        d->lvlType = 0;
        d->currLevel = 1;
        d->lvlCar = "RW1_1-5";
        d->levelToLoad = kLocations[location].scene;
        ASSERT_TRUE(loadScene(kLocations[location].scene));
        simulate(1.0);
    }
    tr::Object* inFree(const std::string& name) const {
        tr::Object* f = find("Free");
        return f ? f->findChild(name) : nullptr;
    }
    std::vector<tr::Object*> pieces() const {
        std::vector<tr::Object*> out;
        for (auto& o : engine->objects())
            if (o->get<tempCargo>() && !o->destroyed()) out.push_back(o.get());
        return out;
    }
    // In the pickup's bed: between its walls, behind the cab, on its floor or stacked.
    bool inBed(const tr::Object* p) const {
        tr::Vec3 l = truck()->toLocalPoint(p->position());
        return std::abs(l.x) < 0.27f && l.z > -0.62f && l.z < -0.04f && l.y > 0.08f && l.y < 0.9f;
    }
    int inBedCount() const {
        int n = 0;
        for (tr::Object* p : pieces())
            n += inBed(p);
        return n;
    }
    // Puts the truck, at rest, where `to` says, and what it carries with it.
    void carryTo(const tr::Object* to) {
        tr::Quat turn = to->rotation() * glm::inverse(truck()->rotation());
        tr::Vec3 from = truck()->position(), dest = to->position() + tr::Vec3(0, 0.45f, 0);
        for (tr::Object* p : pieces()) {
            p->setPosition(dest + turn * (p->position() - from));
            p->setRotation(turn * p->rotation());
            p->get<tempCargo>()->rb->setVelocity(tr::Vec3(0));
        }
        truck()->setPosition(dest);
        truck()->setRotation(to->rotation());
        body()->setVelocity(tr::Vec3(0));
        body()->setAngularVelocity(tr::Vec3(0));
    }
    int delivered() const {
        int n = 0;
        for (auto& l : logLines)
            n += l == "cargo delivered";
        return n;
    }
};

TEST_F(CargoLocations, ATruckLoadsInTheBayCarriesItsCargoAndDeliversIt) {
    for (int loc = 0; loc < 4; ++loc) {
        SCOPED_TRACE(kLocations[loc].scene);
        TearDown();
        SetUp();
        freeDrive(loc);
        tr::Object* bay = inFree("LoadingBay1");
        tr::Object* zone = inFree("Delivery1");
        ASSERT_TRUE(bay && zone);
        ASSERT_TRUE(bay->activeInHierarchy());
        EXPECT_EQ(bay->get<loadSpawn>()->load.at(0), std::string("Props/") + kLocations[loc].cargo);
        EXPECT_EQ(zone->tag(), "deliveryZone");
        EXPECT_TRUE(pieces().empty());

        // Nose in the stop box: the bed is under the chute.
        body()->setVelocity(tr::Vec3(0));
        body()->setAngularVelocity(tr::Vec3(0));
        truck()->setPosition(bay->toWorldPoint({0, 0.4f, 0.64f}));
        truck()->setRotation(bay->rotation());
        startLevel();
        simulate(2.4); // pieces at about 0, 1 and 2 s
        ASSERT_EQ(pieces().size(), 3u);
        for (tr::Object* p : pieces())
            EXPECT_EQ(p->name(), kLocations[loc].cargo);
        EXPECT_EQ(inBedCount(), 3) << "the pieces missed the bed";

        // Driving off gently, it keeps its load; the loading stops behind it.
        tr::Vec3 start = truck()->position();
        hold("FW", 0.4f);
        simulate(2.0);
        hold("FW", 0);
        simulate(1.5);
        EXPECT_GT(glm::length(truck()->position() - start), 2.0f);
        int carried = inBedCount();
        EXPECT_GE(carried, 2) << "the load fell off";
        size_t made = pieces().size();
        simulate(1.0);
        EXPECT_LE(pieces().size(), made) << "still loading away from the bay";

        // In the delivery zone every carried piece floats off and is logged.
        logLines.clear();
        carryTo(zone);
        simulate(0.5);
        EXPECT_GT(pieces().size(), 0u);
        simulate(1.5);
        EXPECT_EQ(inBedCount(), 0);
        EXPECT_GE(delivered(), carried);
    }
}

} // namespace
