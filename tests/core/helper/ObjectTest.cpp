/*
 * Checks the table of live objects and the pointers that go with it. A ReferrenceObject is
 * registered when made and gets an id with its slot in the upper 32 bits and a serial in the lower
 * 32. ThreadSafeObjectLifeSet turns an id back into the object while it lives, ObjectPtr counts
 * owners and deletes on the last drop, and WeakPtr answers null once the object is gone. Table and
 * serial counter belong to the whole process, so tests that need exact ids use a child process or
 * set the counter and restore it.
 */
#include "bx/debug.h"
#include "core/helper/Handler.h"
#include "core/helper/Log.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/ThreadData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

// Adds one to the given counter when destroyed, so a test can see when the object died and that it
// died once. The counter must outlive the object; without one the destructor records nothing.
struct Probe : public ReferrenceObject {
    explicit Probe(int* deaths = nullptr) : mDeaths(deaths) {}
    ~Probe() override {
        if (mDeaths)
            ++*mDeaths;
    }
    int* mDeaths;
};

uint32_t slotOf(ObjectID id) {
    // The id (1 << 32) | 2 is slot 1 with serial 2.
    return static_cast<uint32_t>(id >> 32);
}
uint32_t serialOf(ObjectID id) {
    // The cast drops the slot half and keeps the serial.
    return static_cast<uint32_t>(id);
}

// Slots count from 0 and serials from 1. The first object is slot 0, serial 1, which makes the id
// 1; the second is slot 1, serial 2. Starting serials at 1 keeps the id of slot 0 apart from the
// empty id 0. Exit code 3 means the counter had already moved.
[[noreturn]] void firstIdsChild() {
    if (testhook::peekIDCounter() != 0)
        std::exit(3);
    Probe a;
    Probe b;
    bool ok = a.getObjectID() == 1 && b.getObjectID() == ((ObjectID(1) << 32) | 2);
    std::exit(ok ? 0 : 1);
}

TEST(ObjectTable, FirstIdsInAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // re-executes the program: nothing counted before
    EXPECT_EXIT(firstIdsChild(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void emptyIdChild() {
    // Nothing registered yet: the empty id must not reach the slot check.
    static int breaks = 0;
    // The counter is static, so the lambda needs no capture and can turn into a plain function
    // pointer.
    bx::setDebugBreakHook([] { ++breaks; });
    bool ok = !ThreadSafeObjectLifeSet::find(0) && ThreadSafeObjectLifeSet::get(0) == nullptr && breaks == 0;
    std::exit(ok ? 0 : 1);
}

TEST(ObjectTable, EmptyIdNamesNothingEvenInAnEmptyTable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(emptyIdChild(), ::testing::ExitedWithCode(0), "");
    // The same questions are asked in this process, where other tests may already have filled
    // slots.
    EXPECT_FALSE(ThreadSafeObjectLifeSet::find(0));
    EXPECT_EQ(ThreadSafeObjectLifeSet::get(0), nullptr);
}

TEST(ObjectTable, StaleIdNeverResolvesAfterSlotReuse) {
    Probe* a = new Probe();
    // The id is copied while the object lives, since it cannot be read from a after the delete.
    ObjectID old = a->getObjectID();
    EXPECT_TRUE(ThreadSafeObjectLifeSet::find(old));
    EXPECT_EQ(ThreadSafeObjectLifeSet::get(old), a);
    delete a;
    EXPECT_FALSE(ThreadSafeObjectLifeSet::find(old));
    Probe b; // takes the freed slot with a new serial
    EXPECT_EQ(slotOf(b.getObjectID()), slotOf(old));
    EXPECT_NE(serialOf(b.getObjectID()), serialOf(old));
    EXPECT_FALSE(ThreadSafeObjectLifeSet::find(old));
    EXPECT_EQ(ThreadSafeObjectLifeSet::get(old), nullptr);
    // Removing by a stale id must be refused. Going by the slot alone would throw out b, which now
    // lives there; the two checks below show that it stayed.
    EXPECT_FALSE(ThreadSafeObjectLifeSet::remove(old));
    EXPECT_TRUE(ThreadSafeObjectLifeSet::find(b.getObjectID()));
    EXPECT_EQ(ThreadSafeObjectLifeSet::get(b.getObjectID()), &b);
}

TEST(ObjectTable, FreedSlotsReusedNewestFirst) {
    std::vector<std::unique_ptr<Probe>> objects;
    for (int i = 0; i < 10; ++i)
        objects.emplace_back(new Probe());
    // The slots are noted before the objects are dropped, because the ids go with them.
    uint32_t slot3 = slotOf(objects[3]->getObjectID());
    uint32_t slot7 = slotOf(objects[7]->getObjectID());
    // Freed slots come back last in, first out: 3 is freed and then 7, so the next object takes 7
    // and the one after it takes 3.
    objects[3].reset();
    objects[7].reset();
    Probe next1;
    Probe next2;
    EXPECT_EQ(slotOf(next1.getObjectID()), slot7);
    EXPECT_EQ(slotOf(next2.getObjectID()), slot3);
}

TEST(ObjectTable, TableDoesNotGrowPastPeakLiveObjects) {
    { std::vector<std::unique_ptr<Probe>> warm(64); }
    std::vector<std::unique_ptr<Probe>> batch;
    for (int i = 0; i < 64; ++i)
        batch.emplace_back(new Probe());
    batch.clear();
    // This is read after a whole batch of 64 has come and gone, so the later batches can live in
    // the freed slots. Any growth below would mean that slots are lost.
    uint32_t slots = ThreadSafeObjectLifeSet::slotCount();
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 64; ++i)
            batch.emplace_back(new Probe());
        batch.clear();
    }
    EXPECT_EQ(ThreadSafeObjectLifeSet::slotCount(), slots);
}

TEST(ObjectPtr, CountsAndDeletesOnLastDrop) {
    int deaths = 0;
    Probe* raw = new Probe(&deaths);
    {
        ObjectPtr<Probe> p(raw);
        EXPECT_EQ(raw->refCount(), 1);
        ObjectPtr<Probe> q = p;
        EXPECT_EQ(raw->refCount(), 2);
        // A pointer to the base type shares the count kept in the object, so it is simply the
        // third owner.
        ObjectPtr<ReferrenceObject> base = p;
        EXPECT_EQ(raw->refCount(), 3);
        EXPECT_TRUE(q == p);
        EXPECT_EQ(q.get(), raw);
    }
    // Three owners left the block but the object died once, when the last of them brought the
    // count to 0.
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectPtr, SelfAssignmentKeepsTheObjectAlive) {
    int deaths = 0;
    ObjectPtr<Probe> p(new Probe(&deaths));
    ObjectPtr<Probe>& alias = p;
    // The count is 1 here, so dropping the old object before taking the new one would delete the
    // very object being assigned.
    p = alias;
    EXPECT_EQ(deaths, 0);
    // The same danger comes through the raw pointer. The count must end at 1, with neither a lost
    // nor an extra owner.
    p = p.get();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->refCount(), 1);
    p = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectPtr, StackObjectKeepsCountZeroAndIsRegistered) {
    ObjectID id;
    {
        // No ObjectPtr may ever hold this object: its count would go from 0 to 1 and back, and the
        // last drop would delete something that lives on the stack.
        Probe onStack;
        id = onStack.getObjectID();
        EXPECT_EQ(onStack.refCount(), 0);
        EXPECT_TRUE(ThreadSafeObjectLifeSet::find(id));
    }
    EXPECT_FALSE(ThreadSafeObjectLifeSet::find(id));
}

struct Derived;
// Lives outside the watched object, so what the destructor saw can still be read after the object
// is gone.
struct Watcher {
    WeakPtr<Derived> weak;
    bool resolvedInDestructor = false;
};
struct Derived : public ReferrenceObject {
    explicit Derived(Watcher* w) : mWatcher(w) {}
    // This body runs before the base class destructor, so the object must still resolve here. The
    // watcher has to outlive the object, as it is written to without a check.
    ~Derived() override { mWatcher->resolvedInDestructor = mWatcher->weak.get() == this; }
    Watcher* mWatcher;
};

TEST(WeakPtr, ResolvesInsideDerivedDestructorAndNotAfter) {
    Watcher w;
    Derived* d = new Derived(&w);
    w.weak = d;
    EXPECT_TRUE(w.weak.isValid());
    EXPECT_EQ(w.weak.get(), d);
    delete d;
    EXPECT_TRUE(w.resolvedInDestructor);
    EXPECT_FALSE(w.weak.isValid());
    EXPECT_EQ(w.weak.get(), nullptr);
    WeakPtr<Derived> empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.get(), nullptr);
}

// The serial counter wraps from 0x7FFFFFFF to 1 (never 0): ids keep coming, and a stale id names a newer object
// only when its slot is reused with the very same serial, 0x7FFFFFFF serials later.
TEST(ObjectTable, SerialWrapsSkippingZeroAndStaleIdsStayDead) {
    const int saved = testhook::peekIDCounter();
    // The counter holds the last serial given out, and a new object takes the next one: 0x7FFFFFFD
    // here leads to 0x7FFFFFFE for last1.
    testhook::setIDCounter(0x7FFFFFFF - 2);

    Probe* last1 = new Probe();
    const ObjectID stale = last1->getObjectID();
    EXPECT_EQ(serialOf(stale), 0x7FFFFFFEu);
    delete last1;
    Probe last2; // reuses the freed slot with the last serial before the wrap
    EXPECT_EQ(slotOf(last2.getObjectID()), slotOf(stale));
    EXPECT_EQ(serialOf(last2.getObjectID()), 0x7FFFFFFFu);
    EXPECT_FALSE(ThreadSafeObjectLifeSet::find(stale));

    // Wrapped: serial 1 again, never 0; the objects get weak ids and resolve.
    Probe wrapped;
    EXPECT_EQ(serialOf(wrapped.getObjectID()), 1u);
    EXPECT_TRUE(WeakPtr<Probe>(&wrapped).isValid());
    EXPECT_EQ(WeakPtr<Probe>(&wrapped).get(), &wrapped);
    // hf_getID draws from the same counter as the objects: wrapped took 1, so the next is 2.
    EXPECT_EQ(hf_getID(), 2);
    testhook::setIDCounter(0x7FFFFFFF);
    EXPECT_EQ(hf_getID(), 1);
    EXPECT_FALSE(ThreadSafeObjectLifeSet::find(stale));
    EXPECT_EQ(ThreadSafeObjectLifeSet::get(stale), nullptr);

    // A slot reused with another serial never resolves the old id; only the same serial (a full period
    // later) would, which the counter hook stands in for here.
    struct Case {
        int counterBefore; // the reuser gets counterBefore + 1
        bool resolves;
    };
    // The old id has serial 999. Counter 1000 gives the reuser 1001 and 999 gives it 1000, so the
    // old id stays dead. Counter 998 gives 999 again; slot and serial then both match, and the old
    // id names the reuser.
    const Case kCases[] = {{1000, false}, {999, false}, {998, true}};
    for (const Case& c : kCases) {
        testhook::setIDCounter(998);
        Probe* gone = new Probe();
        const ObjectID old = gone->getObjectID();
        ASSERT_EQ(serialOf(old), 999u);
        delete gone;
        testhook::setIDCounter(c.counterBefore);
        Probe reuser;
        // The case rests on this: in another slot the old id would fail whatever the serial was.
        ASSERT_EQ(slotOf(reuser.getObjectID()), slotOf(old));
        EXPECT_EQ(ThreadSafeObjectLifeSet::find(old), c.resolves) << c.counterBefore;
        EXPECT_EQ(ThreadSafeObjectLifeSet::get(old), c.resolves ? &reuser : nullptr) << c.counterBefore;
    }

    // Many ids across the wrap: none is 0, each follows the last.
    testhook::setIDCounter(0x7FFFFFFF - 50);
    int prev = hf_getID();
    // The first id is 0x7FFFFFCE. The loop reaches 0x7FFFFFFF on its 49th turn and 1 on its 50th,
    // so the wrap falls in the middle.
    for (int i = 0; i < 100; ++i) {
        int id = hf_getID();
        EXPECT_NE(id, 0);
        EXPECT_EQ(id, prev == 0x7FFFFFFF ? 1 : prev + 1);
        prev = id;
    }
    testhook::setIDCounter(saved); // every object made above is gone
}

TEST(ObjectPtr, CopiesOnSeveralThreadsCountExactly) {
    int deaths = 0;
    ObjectPtr<Probe> shared(new Probe(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The capture by value gives each thread an owner of its own, so the object cannot die
        // while they work. After the joins the count must be exactly 1; an update lost between
        // threads would leave it higher or lower.
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i) {
                ObjectPtr<Probe> copy = shared;
                WeakPtr<Probe> weak(copy.get());
                (void)weak.getObjectID();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->refCount(), 1);
    shared = nullptr;
    EXPECT_EQ(deaths, 1);
}

// Ids resolve without the table lock while other threads create and destroy objects, reuse slots and
// grow the table past many chunks: a live id always gives its own object, a dead one never gives any.
TEST(ObjectTable, ResolvesWhileOtherThreadsChurnTheTable) {
    Probe keeper;
    ObjectID keeperId = keeper.getObjectID();
    std::vector<ObjectID> dead;
    {
        std::vector<std::unique_ptr<Probe>> gone;
        for (int i = 0; i < 64; ++i)
            gone.push_back(std::make_unique<Probe>());
        // The ids are collected before the block ends and frees the objects. Their slots are then
        // open to the churning threads, so these stale ids point at slots that get reused.
        for (auto& g : gone)
            dead.push_back(g->getObjectID());
    }
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::atomic<int> batches{0};
    std::vector<std::thread> churn;
    for (int t = 0; t < 2; ++t)
        churn.emplace_back([&stop, &batches] {
            // The loop tests stop at its end, so each thread finishes at least one batch however
            // early the flag is set.
            do {
                // 40,000 at once: well past one chunk of slots.
                std::vector<std::unique_ptr<Probe>> batch;
                for (int i = 0; i < 40000; ++i)
                    batch.push_back(std::make_unique<Probe>());
                // While the batch is alive, each id must give exactly its own object. A miss here
                // ends the program at once instead of being added to wrong.
                for (auto& b : batch)
                    if (ThreadSafeObjectLifeSet::get(b->getObjectID()) != b.get())
                        std::abort();
                ++batches;
            } while (!stop.load());
        });
    std::thread reader([&] {
        // However the threads are scheduled, the reads overlap several whole batches.
        for (int round = 0; round < 2000 || batches.load() < 4; ++round) {
            if (ThreadSafeObjectLifeSet::get(keeperId) != &keeper || !ThreadSafeObjectLifeSet::find(keeperId))
                ++wrong;
            for (ObjectID id : dead)
                if (ThreadSafeObjectLifeSet::get(id) != nullptr || ThreadSafeObjectLifeSet::find(id))
                    ++wrong;
        }
    });
    // The reader must be joined before stop is set: it waits for at least 4 batches, and two
    // threads told to stop early might deliver just 2.
    reader.join();
    stop.store(true);
    for (auto& t : churn)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // One batch keeps 40,000 objects alive together and each needs its own slot, so the table must
    // have reached that size.
    EXPECT_GE(ThreadSafeObjectLifeSet::slotCount(), 40000u);
}

// Atomic because the Handler test raises a break from a second thread as well.
std::atomic<int> gBreaks{0};
void countBreak() {
    ++gBreaks;
}

TEST(Handler, HoldsValueOnMainMarkedThread) {
    hf_setMainThreadID();
    // The earlier hook is kept so that it can be put back at the end; until then a break is just
    // counted.
    bx::DebugBreakHook old = bx::setDebugBreakHook(&countBreak);
    gBreaks = 0;
    int x = 5;
    {
        ObjectPtr<Handler> h(new Handler(&x));
        EXPECT_TRUE(h->isValid());
        EXPECT_EQ(h->getPtrValue(), &x);
        h->setValue(0x12345);
        EXPECT_EQ(h->getIntValue(), 0x12345);
        int calls = 0;
        // Success adds 1 and failure 100, so a total of 1 proves a single call with true; a second
        // report would make it 101.
        h->setCallback([&](bool ok) { calls += ok ? 1 : 100; });
        h->notifyComplete(true);
        h->notifyComplete(false); // reported once
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(h->isCompleted());
        bool called = false;
        ObjectPtr<Handler> other(new Handler(7));
        other->setCallback([&](bool) { called = true; });
        other = nullptr;
        EXPECT_FALSE(called); // destroyed without calling back
    }
    {
        Handler empty;
        EXPECT_FALSE(empty.isValid());
        EXPECT_EQ(gBreaks.load(), 0);
        empty.setValue(0); // a zero value is an engine fault
        EXPECT_EQ(gBreaks.load(), 1);
        // The thread is joined before the count is read, so its break has been counted by then.
        std::thread([&] { (void)empty.isValid(); }).join(); // off the main-marked thread
        EXPECT_EQ(gBreaks.load(), 2);
    }
    bx::setDebugBreakHook(old);
    // The main thread mark is shared by the process, so it is cleared to keep it from reaching
    // other tests.
    hf_clearMainThreadID();
}

} // namespace

#include "tinystl/unordered_set.h"

#include <unordered_set>

namespace {

TEST(ObjectPtr, UsableAsHashKeys) {
    ObjectPtr<Probe> a(new Probe()), b(new Probe());
    tinystl::unordered_set<ObjectPtr<Probe>, Qallocator> kit;
    kit.insert(a);
    // The second insert of the same object must find the first, which leaves two keys in the set.
    kit.insert(a);
    kit.insert(b);
    EXPECT_EQ(kit.size(), 2u);
    // Two weak pointers made separately from one object must hash alike and compare equal, or the
    // set would hold 2.
    std::unordered_set<WeakPtr<Probe>> weak{WeakPtr<Probe>(a.get()), WeakPtr<Probe>(a.get())};
    EXPECT_EQ(weak.size(), 1u);
    tinystl::unordered_set<WeakPtr<Probe>, Qallocator> kitWeak;
    kitWeak.insert(WeakPtr<Probe>(b.get()));
    EXPECT_EQ(kitWeak.size(), 1u);
}

} // namespace
