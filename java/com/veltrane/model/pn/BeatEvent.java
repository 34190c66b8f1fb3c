package com.veltrane.model.pn;

/**
 * One beat found by the engine's beat analysis. The engine builds these
 * itself: it calls the no-argument constructor and the three setters by
 * name, so their names and {@code double} parameters must stay as they are.
 */
public class BeatEvent {
    private double keyDown;
    private double scoreBeat;
    private double salience;

    public BeatEvent() {
    }

    public void setKeyDown(double keyDown) {
        this.keyDown = keyDown;
    }

    public void setScoreBeat(double scoreBeat) {
        this.scoreBeat = scoreBeat;
    }

    public void setSalience(double salience) {
        this.salience = salience;
    }

    public double getKeyDown() {
        return keyDown;
    }

    public double getScoreBeat() {
        return scoreBeat;
    }

    public double getSalience() {
        return salience;
    }

    @Override
    public String toString() {
        return "BeatEvent[keyDown=" + keyDown + ", scoreBeat=" + scoreBeat + ", salience=" + salience + "]";
    }
}
