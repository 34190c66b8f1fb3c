package deck;

import org.junit.jupiter.api.extension.AfterAllCallback;
import org.junit.jupiter.api.extension.BeforeAllCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

import model.PlayerNative;

/**
 * The engine loaded before a test class's first test and cleaned up after
 * its last, for classes that drive one player throughout:
 * {@code @ExtendWith(EngineSession.class)}. The class's own
 * {@code @BeforeAll} methods run after the load, its {@code @AfterAll}
 * methods before the clean-up.
 */
public final class EngineSession implements BeforeAllCallback, AfterAllCallback {
    @Override
    public void beforeAll(ExtensionContext context) {
        PlayerNative.load();
    }

    @Override
    public void afterAll(ExtensionContext context) {
        PlayerNative.CleanupPlayer();
    }
}
