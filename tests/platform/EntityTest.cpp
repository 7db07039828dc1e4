/*
 * Exercises nodes, attributes, subscriptions, walks and reactors by changing a Tree and recording
 * what handlers, iterators and destructors observe. A change is stored first and then delivered to
 * the subscribers in order, and a handler may itself change attributes, drop subscriptions or
 * release the publisher. A subscription lasts as long as its Watch is held, hence the locals that
 * are never read. Leaf reports its own destruction, which lets a test place the end of a lifetime
 * among other events. Gardener puts a reactor on top, whose listening can also be switched off.
 */
#include "platform/runtime/Entity.h"

#include <gmock/gmock.h>

#include "platform/runtime/Dir.h"
#include "platform/runtime/Reactor.h"

namespace {

using Selto::make;
using Selto::Ptr;
using Selto::String;
using testing::ElementsAre;
using testing::IsEmpty;

// A named node whose destruction can be observed through a callback.
class Leaf : public Selto::Node {
 public:
  explicit Leaf(String name, int variant = 0) : name_(std::move(name)), variant_(variant) {}
  ~Leaf() override {
    // The callback runs in the destructor's body, while the name and the other members still
    // exist, so handlers may read them. It gets a reference, as the leaf is already past saving.
    if (onDestruction) onDestruction(*this);
  }
  // True if the same constructor arguments, defaults included, would build this leaf again. The
  // creator tests turn on this distinction between keeping an entity and replacing or refusing it.
  bool builtFrom(const String& name, int variant = 0) const { return name == name_ && variant == variant_; }

  SELTO_FIXED(name, String);
  SELTO_FIXED(variant, int);

  std::function<void(Leaf&)> onDestruction;
};

// Left incomplete on purpose: an attribute that points to it must compile without the definition.
class NeverDefined;

// Gathers the kinds of attribute under test in one node. The macros derive the accessors from the
// first argument, as in heightIs, labelDel or sapField.
class Tree : public Selto::Node {
 public:
  // The initial 7 matters to the tests: assigning 7 first is no change, and the first old value
  // delivered is 7.
  SELTO_VALUE(height, 130, int, 7);
  SELTO_COUNTER(rings, 131, uint32_t);
  SELTO_VALUE(opaque, Selto::silent, Ptr<const NeverDefined>);
  SELTO_MAP(label, 132, int, String);
  SELTO_OWNED(crown, 133, Leaf);
  SELTO_OWNED_MAP(leaf, 134, String, Leaf);
  // The key is taken from the leaf's own name, so the setter has no key parameter and cannot
  // accept null.
  SELTO_SHARED_MAP(borrowed, 135, String, const Leaf, name);
  SELTO_SET(visitor, 136, Ptr<Leaf>);
  SELTO_QUEUE(sap, 137, int);
  SELTO_HASHED_MAP(index, String, int);
  SELTO_HASHED_MAP(shelf, String, Ptr<Leaf>);
  SELTO_ARRIVAL_MAP(arrival, String, int);
  SELTO_ARRIVAL_MAP(porch, String, Ptr<Leaf>);
  SELTO_FLAT_MAP(row, int, String);
};

TEST(Node, MayHandOutItselfWhileItIsMadeAndDestroyed) {
  struct Vain : Selto::Node {
    // A temporary pointer to the object under construction must not destroy it when it goes out of
    // scope, although no outside owner exists yet. The destructor repeats this from the other end,
    // where a second destruction would raise deaths to 2.
    explicit Vain(int& deaths) : deaths(deaths) { Ptr<Vain> self(this); }
    ~Vain() override {
      Ptr<Vain> self(this);
      ++deaths;
    }
    int& deaths;
  };
  int deaths = 0;
  Ptr<const Selto::Node> node = make<Vain>(deaths);
  EXPECT_TRUE(node.as<Vain>());
  EXPECT_FALSE(node.as<Leaf>());
  EXPECT_EQ(deaths, 0);
  node = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(Attribute, PublishesChangesOnlyAfterTheStoreAndInTheOrderOfSubscription) {
  const auto tree = make<Tree>();
  std::vector<std::string> heard;
  const auto first = Selto::subscribe(tree, Tree::heightField,
                                      [&](int old) { heard.push_back(fmt::format("{}>{}", old, tree->height())); });
  const auto second = Selto::subscribe(tree, Tree::heightField, [&] { heard.push_back("second"); });

  tree->heightIs(7);
  tree->ringsInc();
  tree->heightIs(8);
  EXPECT_THAT(heard, ElementsAre("7>8", "second"));
  // The counter stands at 1, and taking 2 from it wraps around in 32 unsigned bits instead of
  // stopping at 0.
  EXPECT_EQ(tree->ringsDec(2), 0xffffffff);
}

TEST(Attribute, TellsAnAbsentEntryFromAnEmptyOne) {
  const auto tree = make<Tree>();
  std::vector<std::string> heard;
  // A null old value means that the key had no entry, while a pointer to an empty string means
  // that it had an empty one.
  const auto watch = Selto::subscribe(tree, Tree::labelField, [&](int key, const String* old) {
    heard.push_back(fmt::format("{}:{}", key, old ? *old : "absent"));
  });

  tree->labelIs(1, "");
  tree->labelIs(1, "");
  tree->labelIs(1, "a");
  tree->labelIs(0, "b");
  // Deleting an absent key returns a default value and neither notifies nor raises the version.
  // The repeated assignment above is silent too, so five changes give five events and version 5.
  EXPECT_EQ(tree->labelDel(5), "");
  tree->labelDelAll();
  EXPECT_THAT(heard, ElementsAre("1:absent", "1:", "0:absent", "0:b", "1:a"));
  EXPECT_EQ(tree->label().version(), 5);
}

TEST(Attribute, KeepsAReplacedEntityAliveUntilDeliveryEnds) {
  const auto dir = make<Vek::Dir>();
  std::vector<std::string> events;
  // The directory becomes the leaf's only owner, so replacing the entry would destroy the leaf at
  // once if delivery did not hold on to the old value.
  dir->entityPtrIs("a", make<Leaf>("old"));
  dir->entity<Leaf>("a")->onDestruction = [&](Leaf&) { events.push_back("destroyed"); };
  const auto watch = Selto::subscribe(dir, Vek::Dir::entityPtrField, [&](const String&, const Ptr<Selto::Node>* old) {
    events.emplace_back(old->as<Leaf>()->name());
  });

  dir->entityPtrIs("a", make<Tree>());
  EXPECT_THAT(events, ElementsAre("old", "destroyed"));
  EXPECT_FALSE(dir->entity<Leaf>("a"));
}

TEST(Attribute, CreatorsKeepReplaceOrRefuse) {
  const auto tree = make<Tree>();
  const auto crown = tree->crownIs("a");
  EXPECT_EQ(tree->crownIs("a"), crown);
  // The local still owns the first crown, so the new one cannot reuse its address and the
  // comparison means something.
  EXPECT_NE(tree->crownIs("b"), crown);

  const auto leaf = tree->leafIs("a", 1);
  EXPECT_EQ(tree->leafIs("a", 1), leaf);
  // In an owned map, different arguments for an existing key are refused, whereas the single owned
  // crown above is replaced.
  EXPECT_THROW(tree->leafIs("a", 2), std::logic_error);
  EXPECT_THROW(tree->borrowedIs(nullptr), std::invalid_argument);
  tree->borrowedIs(leaf);
  // Holds in whichever order the operands are evaluated, because removing the leaf from its owning
  // map leaves the shared map's entry in place.
  EXPECT_EQ(tree->borrowed("a"), tree->leafDel("a"));
}

TEST(Attribute, QueueNumbersGoOnAcrossEmptyPeriods) {
  const auto tree = make<Tree>();
  std::vector<uint32_t> numbers;
  const auto watch = Selto::subscribe(tree, Tree::sapField, [&](uint32_t number) { numbers.push_back(number); });

  tree->sapEnq(10);
  tree->sapEnq(20);
  EXPECT_EQ(tree->sap(2), 20);
  tree->sapDelAll();
  EXPECT_EQ(tree->sapDeq(), 0);
  tree->sapEnq(30);
  // Enqueuing 10 and 20 announces 1 and 2, and clearing announces the same two again. Dequeuing
  // from the empty queue announces nothing, and the next entry becomes 3 rather than restarting at
  // 1.
  EXPECT_THAT(numbers, ElementsAre(1, 2, 1, 2, 3));
  EXPECT_FALSE(tree->sapHas(2));
}

TEST(Delivery, SurvivesHandlersThatRearrangeTheSubscribers) {
  const auto tree = make<Tree>();
  std::string heard;
  Selto::Watch a, b, c, late;
  a = Selto::subscribe(tree, Tree::heightField, [&] {
    // Drops the subscription whose handler is running, so the handler and its captures must
    // outlive the call. Dropping b as well keeps it from being called in this round.
    a = {};
    b = {};
    late = Selto::subscribe(tree, Tree::heightField, [&] { heard += "L"; });
    heard += "a";
  });
  b = Selto::subscribe(tree, Tree::heightField, [&] { heard += "b"; });
  c = Selto::subscribe(tree, Tree::heightField, [&](int old) {
    heard += std::to_string(old);
    // Starts a nested delivery. The outer round gives "a" and "7"; the nested one tells c the old
    // value 1, where setting 2 again changes nothing and ends the recursion, and then reaches
    // late. The outer round does not call late, as it subscribed after that round began, so "L"
    // appears once.
    tree->heightIs(2);
  });

  tree->heightIs(1);
  EXPECT_EQ(heard, "a71L");
}

TEST(Delivery, SurvivesTheReleaseOfThePublisher) {
  auto tree = make<Tree>();
  int heard = 0;
  // Drops the test's only pointer to the publisher in the middle of a delivery. The second handler
  // must still run, and both watches are released later, after that pointer is gone.
  const auto first = Selto::subscribe(tree, Tree::labelField, [&] { tree = nullptr; });
  const auto second = Selto::subscribe(tree, Tree::labelField, [&] { ++heard; });
  tree->labelIs(1, "x");
  EXPECT_EQ(heard, 1);
}

TEST(Walk, GoesOnAtTheNextLargerKey) {
  const auto tree = make<Tree>();
  for (const int key : {10, 20, 30, 40}) tree->labelIs(key, "x");

  std::vector<int> seen;
  for (const auto& [key, label] : tree->label()) {
    if (key == 20) {
      tree->labelDel(20);
      tree->labelDel(30);
      tree->labelIs(5, "behind");
      tree->labelIs(25, "ahead");
    }
    // The key is read after its entry was deleted, so the walk has to keep the current entry
    // usable until it moves on.
    seen.push_back(key);
  }
  // After 20 the walk looks for the next larger key that exists now: 25, as 30 is gone. The new 5
  // lies behind and is not visited.
  EXPECT_THAT(seen, ElementsAre(10, 20, 25, 40));
  EXPECT_EQ(tree->label().from(30)->first, 40);
}

/// Walks from 20, and at 20 deletes it and grows the collection a thousand entries beyond it, and one on either side.
template <class Collection, class Put, class Del>
std::vector<int> walkFromADeletedKey(const Collection& collection, Put put, Del del) {
  for (const int key : {10, 20, 30}) put(key, "x");
  std::vector<int> seen;
  for (const auto& [key, value] : collection().from(20)) {
    if (key == 20) {
      del(20);
      // A thousand insertions force a contiguous store to reallocate, so an iterator that kept a
      // pointer or an index would go astray here.
      for (int more = 100; more < 1100; ++more) put(more, "grown");
      put(15, "behind");
      put(21, "ahead");
    }
    seen.push_back(key);
    // Reaching 100 shows that the walk continues into the new entries; the rest would only
    // lengthen the expectation.
    if (key == 100) break;
  }
  return seen;
}

TEST(Walk, FromAKeyOutlivesThatKeyAndGrowth) {
  const auto tree = make<Tree>();
  // The explicit return type matters: a plain lambda would return a copy of the collection, and
  // the changes would miss the one being walked.
  EXPECT_THAT(walkFromADeletedKey(
                  [&]() -> const auto& { return tree->label(); },
                  [&](int key, const char* text) { tree->labelIs(key, text); }, [&](int key) { tree->labelDel(key); }),
              ElementsAre(20, 21, 30, 100));
  EXPECT_THAT(walkFromADeletedKey(
                  [&]() -> const auto& { return tree->row(); },
                  [&](int key, const char* text) { tree->rowIs(key, text); }, [&](int key) { tree->rowDel(key); }),
              ElementsAre(20, 21, 30, 100))
      << "a flat map";
}

TEST(Attribute, LargeIndexesKeepTheirEntriesThroughGrowthAndRemoval) {
  const auto tree = make<Tree>();
  // Far less than the thousand entries that follow, so the map has to grow beyond its reservation.
  tree->rowReserve(10);
  for (int key = 0; key < 1000; ++key) {
    tree->indexIs(fmt::format("k{}", key), key);
    tree->rowIs(key, fmt::format("r{}", key));
  }
  EXPECT_EQ(tree->indexDel("k500"), 500);
  EXPECT_EQ(tree->indexDel("k500"), 0);
  EXPECT_EQ(tree->rowDel(500), "r500");
  tree->indexDelIf([](const String& key) { return key.view().ends_with('7'); });

  // One key was deleted by name and a hundred of the thousand end in 7, which leaves 899.
  EXPECT_EQ(tree->index().size(), 899u);
  EXPECT_EQ(tree->index("k998"), 998);
  EXPECT_FALSE(tree->indexHas("k997"));
  EXPECT_EQ(tree->row().size(), 999u);
  EXPECT_EQ(tree->row(501), "r501");
  EXPECT_EQ(tree->row().from(500)->first, 501);

  tree->indexDelAll();
  tree->rowDelAll();
  EXPECT_TRUE(tree->index().empty());
  EXPECT_TRUE(tree->row().empty());
}

TEST(Attribute, AnIndexInArrivalOrderKeepsThatOrderAndItsLookupsThroughRemovals) {
  const auto tree = make<Tree>();
  std::map<String, int> expected;
  for (int key = 0; key < 1000; ++key) {
    tree->arrivalIs(fmt::format("k{}", key), key);
    expected[fmt::format("k{}", key)] = key;
  }
  tree->arrivalIs("k3", -3);  // an overwrite keeps its place
  expected["k3"] = -3;
  EXPECT_EQ(tree->arrivalDel("k999"), 999);  // the last, which leaves no gap
  EXPECT_EQ(tree->arrivalDel("k500"), 500);
  EXPECT_EQ(tree->arrivalDel("k500"), 0);
  // Here 0 is the value stored under k0, whereas the 0 returned for the second removal of k500
  // stands for an absent key.
  EXPECT_EQ(tree->arrivalDel("k0"), 0);
  for (const char* key : {"k999", "k500", "k0"}) expected.erase(key);
  tree->arrivalDelIf([](const String& key) { return key.view().ends_with('9'); });
  std::erase_if(expected, [](const auto& entry) { return entry.first.view().ends_with('9'); });

  // Every key is still found, and nothing else.
  ASSERT_EQ(tree->arrival().size(), expected.size());
  for (const auto& [key, value] : expected) EXPECT_EQ(tree->arrivalGet(key), value) << key;
  EXPECT_FALSE(tree->arrivalHas("k989"));
  const std::map<String, int> walked(tree->arrival().entries().begin(), tree->arrival().entries().end());
  EXPECT_EQ(walked, expected);

  // A removal moves the last entry into its gap; a removal by predicate keeps the order of the rest.
  std::vector<int> order;
  for (const auto& [key, value] : tree->arrival().entries()) order.push_back(value);
  // Removing k500 moved 998 into its place, and removing k0 then moved 997, by that time the last,
  // to the front. The predicate later dropped 499, so 998 stands between 498 and 501.
  EXPECT_THAT(std::vector(order.begin(), order.begin() + 5), ElementsAre(997, 1, 2, -3, 4));
  const auto moved = std::find(order.begin(), order.end(), 998);
  ASSERT_NE(moved, order.end());
  EXPECT_THAT(std::vector(moved - 1, moved + 2), ElementsAre(498, 998, 501));
  // Without the two moved entries and the overwritten one, the values must still ascend, which
  // shows that removal by predicate shifted nothing out of order.
  std::erase_if(order, [](int value) { return value == 997 || value == 998 || value == -3; });
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  tree->arrivalDelAll();
  EXPECT_TRUE(tree->arrival().empty());
  EXPECT_FALSE(tree->arrivalHas("k1"));
  tree->arrivalIs("k1", 1);
  EXPECT_EQ(tree->arrival("k1"), 1);
}

TEST(Attribute, AnIndexInArrivalOrderDestroysItsMembersInThatOrder) {
  std::vector<String> destroyed;
  {
    const auto tree = make<Tree>();
    for (const char* name : {"d", "a", "c", "b"}) {
      const auto leaf = make<Leaf>(name);
      leaf->onDestruction = [&](Leaf& gone) { destroyed.push_back(gone.name()); };
      tree->porchIs(name, leaf);
    }
    // The returned pointer is the last owner, so the leaf is destroyed at the end of this
    // statement, before the next check.
    EXPECT_EQ(tree->porchDel("a")->name(), "a");
    EXPECT_THAT(destroyed, ElementsAre("a"));

    // Declared after the tree and therefore released before it, which leaves the map as sole owner
    // when the tree goes.
    const auto replacement = make<Leaf>("c2");
    replacement->onDestruction = [&](Leaf& gone) { destroyed.push_back(gone.name()); };
    tree->porchIs("c", replacement);
    EXPECT_EQ(tree->porch("c")->name(), "c2");
    EXPECT_THAT(destroyed, ElementsAre("a", "c"));
  }
  // Removing a moved b into its gap, and replacing c kept its place, so the map held d, b, c2 and
  // releases them in that order.
  EXPECT_THAT(destroyed, ElementsAre("a", "c", "d", "b", "c2"));
}

TEST(Attribute, MembersOfALargeIndexFindItEmptyAsItIsCleared) {
  const auto tree = make<Tree>();
  std::vector<size_t> sizesSeen;
  for (const char* name : {"a", "b", "c"}) {
    const auto leaf = make<Leaf>(name);
    // Reads the map from a member's destructor, so the map must be consistent by then: a removed
    // entry is already gone, and clearing empties the map before it releases the first member.
    leaf->onDestruction = [&](Leaf&) { sizesSeen.push_back(tree->shelf().size()); };
    tree->shelfIs(name, leaf);
  }
  EXPECT_EQ(tree->shelfDel("b")->name(), "b");
  EXPECT_THAT(sizesSeen, ElementsAre(2u));

  tree->shelfDelAll();
  EXPECT_THAT(sizesSeen, ElementsAre(2u, 0u, 0u));
}

TEST(Walk, SurvivesAMemberWhoseDestructorRemovesTheNext) {
  const auto tree = make<Tree>();
  for (const char* name : {"a", "b", "c"}) tree->leafIs(name);
  tree->leaf("a")->onDestruction = [&](Leaf&) { tree->leafDel("b"); };

  std::string seen;
  // Destroying a removes b, the entry due next. A walk that had settled on its successor
  // beforehand would step onto a deleted entry.
  for (const auto& [name, leaf] : tree->leaf()) seen += tree->leafDel(name)->name();
  EXPECT_EQ(seen, "ac");
}

TEST(Walk, OrdersPointersByCreation) {
  const auto tree = make<Tree>();
  // A braced list is evaluated from left to right, so the leaves are created in the order a, b, c.
  // Inserting them as c, a, b then shows that the set sorts by creation, not by insertion.
  const std::vector leaves = {make<Leaf>("a"), make<Leaf>("b"), make<Leaf>("c")};
  for (const size_t i : {2, 0, 1}) tree->visitorIs(leaves[i]);
  EXPECT_EQ(std::vector(tree->visitor().begin(), tree->visitor().end()), leaves);
}

// Counts height changes and can run a callback on each. Its nested reactors are of the same type
// and follow its switches.
class Gardener : public Vek::Reactor {
 public:
  Gardener(const Ptr<Tree>& tree, std::function<void()> onGrowth) : onGrowth_(std::move(onGrowth)) {
    heightWatch_ = watch(tree, Tree::heightField, &Gardener::handleHeight);
  }

  Vek::NestedReactors<int, Gardener> apprentices{*this};
  int heard = 0;

 private:
  void handleHeight() {
    if (onGrowth_) onGrowth_();
    // The callback may have released this very reactor, so touching a member here relies on
    // delivery keeping it alive until the handler returns.
    ++heard;
  }

  const std::function<void()> onGrowth_;
  // Declared last and so destroyed first: the subscription ends before the callback that its
  // handler uses.
  Selto::Watch heightWatch_;
};

TEST(Reactor, ListensFromConstructionUnlessSwitchedOffOrAZombie) {
  const auto tree = make<Tree>();
  const auto gardener = make<Gardener>(tree, nullptr);
  const auto apprentice = gardener->apprentices.emplace(1, tree, nullptr);
  const auto heardOfAChange = [&] {
    gardener->heard = apprentice->heard = 0;
    // Adding one to the current height makes sure that each call is a real change; an equal value
    // would not be delivered.
    tree->heightIs(tree->height() + 1);
    return std::pair(gardener->heard, apprentice->heard);
  };

  EXPECT_EQ(heardOfAChange(), std::pair(1, 1));
  // Switching on what is already on must not subscribe twice, which would show as a count of 2.
  gardener->hasNotificationActiveIs(true);
  EXPECT_EQ(heardOfAChange(), std::pair(1, 1));
  gardener->hasNotificationActiveIs(false);
  EXPECT_EQ(heardOfAChange(), std::pair(0, 0));
  gardener->vekDoZombieReactors(true);
  // A zombie stays deaf even when notifications are switched on, but the request is remembered and
  // takes effect once the zombie state ends.
  gardener->hasNotificationActiveIs(true);
  EXPECT_EQ(heardOfAChange(), std::pair(0, 0));
  gardener->vekDoZombieReactors(false);
  EXPECT_EQ(heardOfAChange(), std::pair(1, 1));
  // The local pointer keeps the apprentice alive, so the silence must come from the removal itself
  // and not from its destructor.
  gardener->apprentices.erase(1);
  EXPECT_EQ(heardOfAChange(), std::pair(1, 0));
}

TEST(Reactor, MayBeReleasedByItsOwnHandlerOrAnothers) {
  const auto tree = make<Tree>();
  std::vector<int> calls;
  Ptr<Gardener> first, second;
  // Releases the second gardener and then the one whose callback is running. The second was still
  // due in this delivery, but its watch ended with it, so calls stays empty.
  first = make<Gardener>(tree, [&] { first = second = nullptr; });
  second = make<Gardener>(tree, [&] { calls.push_back(2); });
  tree->heightIs(1);
  EXPECT_FALSE(first);
  EXPECT_THAT(calls, IsEmpty());
}

}  // namespace
