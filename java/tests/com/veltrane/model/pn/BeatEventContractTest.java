package com.veltrane.model.pn;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Constructor;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

import org.junit.jupiter.api.Test;

/**
 * The engine creates beat events through JNI by name and signature
 * ("<init>" "()V", setters "(D)V"). A rename or a change of parameter type
 * compiles fine in Java and only fails inside a beat analysis at run time, so
 * the names are pinned here, and each setter is driven the way the engine
 * drives it: reflectively.
 */
class BeatEventContractTest {
    @Test
    void engineCanBuildAnEventThroughTheNamesItLooksUp() throws Exception {
        Constructor<BeatEvent> constructor = BeatEvent.class.getConstructor();
        BeatEvent event = constructor.newInstance();

        String[] setters = {"setKeyDown", "setScoreBeat", "setSalience"};
        double[] values = {1.25, -0.5, 3.0e9};
        for (int i = 0; i < setters.length; i++) {
            Method setter = BeatEvent.class.getMethod(setters[i], double.class);
            assertEquals(void.class, setter.getReturnType(), setters[i]);
            assertTrue(Modifier.isPublic(setter.getModifiers()) && !Modifier.isStatic(setter.getModifiers()), setters[i]);
            setter.invoke(event, values[i]);
        }

        // Each setter must land in its own field, not a neighbour's.
        assertEquals(values[0], event.getKeyDown());
        assertEquals(values[1], event.getScoreBeat());
        assertEquals(values[2], event.getSalience());
    }
}
