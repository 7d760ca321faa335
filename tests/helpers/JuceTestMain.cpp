// Runs GoogleTest with the framework started once for the whole run: processors build their
// parameter state on timers and value trees that need a message manager.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <optional>

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juceInitialiser.emplace(); }
    void TearDown() override { juceInitialiser.reset(); }

private:
    std::optional<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment); // GoogleTest takes ownership
    return RUN_ALL_TESTS();
}
