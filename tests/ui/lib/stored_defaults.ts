// The start values of the settings exactly as the page stores them (key order included), written
// out by hand so that a changed start value or order fails the tests that compare with it.
export const DEFAULT_SETTINGS_TEXT =
	'{"enableCoverProcessing":true,"enableHiresProcessing":false,"mode":"crossfade","coverDuration":3,' +
	'"transitionDuration":0.6,"preset":"medium","crf":18,"renderStrategy":"smart_copy","audioStrategy":"copy",' +
	'"imageFitMode":"cover","outputDirMode":"source","outputDirectory":"","fileNameRule":"video_suffix",' +
	'"fileNameSuffix":"_covered","fileNameTemplate":"{video}_covered","hiresForceUpsample":false,' +
	'"hiresOverwriteOriginal":false,"sectionCollapsed":{"source":false,"pipeline":false,"output":true,' +
	'"filename":true,"advanced":true},"isLogCollapsed":false}';
