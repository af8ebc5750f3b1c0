# ZAF Didud: the commands of the README. Each one installs what is missing first.
.PHONY: all setup build test demo bench run dist clean

all: build

setup:
	bash scripts/setup.sh

# Both flavours: the portable core with its tests (build/native) and the Windows program
# with its tests and the simulators (build/win64/bin).
build: setup
	cmake --preset native && cmake --build --preset native -j2
	cmake --preset win64 && cmake --build --preset win64 -j2

# Every test: native unit tests, fuzz targets, Windows tests under Wine.
test:
	bash scripts/test.sh

# The main job: the whole alert with both simulators, with a timeline and screenshots.
demo:
	bash scripts/demo.sh

# Figures: call delay, hang-up accuracy, idle CPU and memory.
bench:
	bash scripts/bench.sh

# The downloads: the setup program, the portable zip, SHA256SUMS and the winget and Scoop
# manifests in build/dist/.
dist: setup
	cmake --preset win64 && cmake --build --preset win64 -j2 --target dist

# ZAF Didud by hand under Wine (start the simulators beside it: see README).
run: setup
	cmake --preset win64 && cmake --build --preset win64 -j2
	cmake/wine-run.sh build/win64/bin/didud.exe

clean:
	rm -rf build
